/*
 * Binds the shared device options to the fields of a DeviceOptions. The parser writes through
 * these references later, so the object must outlive parsing and stay where it is. The stored
 * simulateOption is what lets Simulate() tell a bare --simulate from none, as both leave
 * scenarioFile empty.
 */
#include "cli/device_options.h"

namespace tarnwick::cli {

void AddDeviceOptions(CLI::App& command, DeviceOptions& options) {
    // --simulate takes its scenario only as --simulate=FILE or as the next word; alone it means
    // the built-in scenario.
    options.simulateOption =
        command
            .add_option("--simulate", options.scenarioFile,
                        "Use the virtual Velmora device; SCENARIO is a scenario file (default: "
                        "application mode, version 0.0.1.5)")
            ->expected(0, 1)
            ->type_name("[SCENARIO]");
    // needs() makes the parser reject --virtual-time without --simulate, so simulateOption must
    // already be set here.
    command
        .add_flag("--virtual-time", options.virtualTime,
                  "Run the virtual device on virtual time: pauses take no real time")
        ->needs(options.simulateOption);
    command
        .add_option("--settings", options.settingsFile,
                    "Device settings file (JSON: manufacturer, unlock_text, text_command, "
                    "read_timeout_ms)")
        ->type_name("FILE");
    command.add_flag("--trace", options.trace,
                     "Print every report to and from the device on stderr (unlock text masked)");
}

}  // namespace tarnwick::cli
