// The fixed settings sent after an upgrade: clear the type block's field, set the config
// block's value to 500, then the text command.

#include <array>
#include <mutex>

#include "update/phases.h"

namespace tarnwick {

AppliedSettings ApplyPostUpgradeSettings(WorkerContext& context) {
    CUSBHardWare& usb = context.usb;
    AppliedSettings applied;
    // A patch is skipped when its block was not read twice alike (writing back a block we never
    // really got would wipe it), or its write did not go through. The device does not answer
    // the writes, so nothing more can be checked.
    applied.typeBlock = usb.PatchTypeBlock(std::array<std::uint8_t, 16>{});
    applied.configBlock = usb.PatchConfigBlock();
    // Lock order: the worker lock (held by the caller) before DeviceLock; no log line is
    // written while it is held.
    std::scoped_lock deviceLock(usb.DeviceLock);
    applied.textCommand = usb.SendTextCommand();
    return applied;
}

}  // namespace tarnwick
