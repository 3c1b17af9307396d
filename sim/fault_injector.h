#pragma once

#include <optional>
#include <vector>

#include "sim/scenario.h"
#include "sim/virtual_device.h"

namespace tarnwick::sim {

// Decides which of the scenario's faults strikes where. Each fault strikes once, at its
// `occurrence`-th match; when several are due on the same report, the first listed strikes and
// the others wait for their next match.
//
// A fault with `exchange` is matched against that written report, whichever report of its command
// it is. Without it, a fault is matched against the reports the device acts on (the last report of
// each command). RefuseEnumerate and Flap without any of exchange, command, block, page and half
// are matched against enumerations that find the device present instead.
class FaultInjector {
public:
    explicit FaultInjector(std::vector<Fault> faults = {});

    std::optional<Fault> OnReport(int exchange, const ReportPoint& point, DeviceMode mode);
    std::optional<Fault> OnEnumeration(DeviceMode mode);

private:
    struct Armed {
        Fault fault;
        int matches = 0;
        bool struck = false;
        bool onEnumeration = false;
    };

    std::optional<Fault> Strike(Armed& armed);

    std::vector<Armed> faults_;
};

}  // namespace tarnwick::sim
