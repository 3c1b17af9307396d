// Feeds arbitrary text to the simulator's scenario parser: it must answer with a scenario or an
// error line, never crash or throw.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string json(reinterpret_cast<const char*>(data), size);
    const tarnwick::sim::ScenarioResult result = tarnwick::sim::ParseScenario(json);
    if (result.scenario.has_value() == !result.error.empty()) {
        std::abort();  // exactly one of the two
    }
    return 0;
}
