// The fixed settings sent after an upgrade: clear the type block's field, set the config
// block's value to 500, then the text command.

#include <array>
#include <mutex>

#include "update/phases.h"

namespace tarnwick {

void ApplyPostUpgradeSettings(WorkerContext& context)
{
    CUSBHardWare& usb = context.usb;
    // Nothing here is checked back: the device does not answer these.
    (void)usb.PatchTypeBlock(std::array<std::uint8_t, 16>{});
    (void)usb.PatchConfigBlock();
    // Lock order: the worker lock (held by the caller) before DeviceLock; no log line is
    // written while it is held.
    std::scoped_lock deviceLock(usb.DeviceLock);
    (void)usb.SendTextCommand();
}

}  // namespace tarnwick
