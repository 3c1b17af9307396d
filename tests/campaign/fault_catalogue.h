#pragma once

// Where a run can be struck and how: every device step of a run, each with every fault kind
// that can strike it. Occurrences count the exchanges of a clean run (the baselines pin them).

#include <ostream>
#include <string>
#include <vector>

#include "sim/scenario.h"

namespace tarnwick::campaign {

struct NamedFault {
    std::string name;
    sim::Fault fault;
};

inline void PrintTo(const NamedFault& fault, std::ostream* os) {
    *os << fault.name;
}

// A full upgrade from 0.0.1.5.
std::vector<NamedFault> UpgradeFaults();
// A run that finds the latest version and a leftover "membuff.bin" to write back.
std::vector<NamedFault> LatestVersionFaults();

// The fault as one item of a scenario file's "faults".
std::string FaultJson(const sim::Fault& fault);

}  // namespace tarnwick::campaign
