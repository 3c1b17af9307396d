/*
 * Tells which mode the device is in by searching for one product name after the other. The first
 * match wins; without one, Presence keeps its default, Absent.
 */
#include "dialog/device_presence.h"

#include "device/hid_discovery.h"

namespace tarnwick::dialog {

Presence ProbeDevice(HidPlatform& platform, const DeviceSettings& settings) {
    struct Candidate {
        const char* product;
        PresentMode mode;
    };
    for (const Candidate& candidate : {Candidate{kApplicationProduct, PresentMode::Application},
                                       Candidate{kBootloaderProduct, PresentMode::Bootloader}}) {
        FindOutcome found = FindHidDevice(platform, kVelmoraVendorId, settings.manufacturer,
                                          kVelmoraProductId, candidate.product);
        if (found.result == kFound && found.device) {
            // The path becomes a string of its own, so it outlives `found`.
            return Presence{candidate.mode, found.device->Path()};
        }
    }
    return Presence{};
}

}  // namespace tarnwick::dialog
