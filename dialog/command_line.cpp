#include "dialog/command_line.h"

#include <optional>
#include <string>
#include <string_view>

#include "log/terminal_text.h"

namespace tarnwick::dialog {
namespace {

constexpr std::string_view kSimulate = "--simulate";
constexpr std::string_view kSimulateWithValue = "--simulate=";

constexpr char kHelpText[] =
    "Usage: tarnwick [options]\n"
    "Updates the firmware of Velmora USB HID devices and reports their version and type.\n"
    "\n"
    "Options:\n"
    "  --simulate         Run against the virtual Velmora device; --simulate=FILE\n"
    "                     loads a scenario file.\n"
    "  -h, --help         Displays help on commandline options.\n"
    "  -v, --version      Displays version information.\n"
    "  --settings <FILE>  Device settings file (JSON).\n"
    "  --firmware <FILE>  Program this firmware script in place of the built-in\n"
    "                     image; checked whole before any device is touched.\n"
    "  --trace            Print every report to and from the device on stderr\n"
    "                     (unlock text masked).\n"
    "  --virtual-time     With --simulate: pauses take no real time (for tests).\n";

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The options other than --simulate: names, whether they take a value, and the unknown ones.
// The errors are worded as Qt's own command-line parser words them, so the Linux program reads
// like every other Qt program on that desktop, and the Windows one the same. They quote what
// was typed with its control characters neutralised: they go to a terminal as well as a box.
class OptionReader {
public:
    explicit OptionReader(AppOptions& options) : options_(options) {}

    // False with `error` set when an option is unknown, lacks its value or has one it cannot
    // take, or when a word is left over.
    bool Read(const std::vector<std::string>& arguments, std::string& error) {
        bool onlyWords = false;
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            const std::string& argument = arguments[i];
            if (onlyWords || argument.size() < 2 || argument[0] != '-') {
                words_.push_back(argument);
            } else if (argument == "--") {
                onlyWords = true;
            } else if (StartsWith(argument, "--")) {
                if (!ReadLong(arguments, i, error)) {
                    return false;
                }
            } else {
                // Single letters, possibly several in one word (-hv).
                for (const char letter : std::string_view(argument).substr(1)) {
                    ReadLetter(letter);
                }
            }
        }
        if (unknown_.size() == 1) {
            error = "Unknown option '" + TerminalSafe(unknown_.front()) + "'.";
            return false;
        }
        if (unknown_.size() > 1) {
            error = "Unknown options: ";
            for (std::size_t i = 0; i < unknown_.size(); ++i) {
                error += (i > 0 ? ", " : "") + TerminalSafe(unknown_[i]);
            }
            error += ".";
            return false;
        }
        if (!words_.empty()) {
            error = "unexpected argument: " + TerminalSafe(words_.front());
            return false;
        }
        return true;
    }

private:
    bool ReadLong(const std::vector<std::string>& arguments, std::size_t& i, std::string& error) {
        const std::string_view text = std::string_view(arguments[i]).substr(2);
        const std::size_t equals = text.find('=');
        const std::string name(text.substr(0, equals));
        const bool hasValue = equals != std::string_view::npos;
        std::optional<std::string>* value = name == "settings"   ? &options_.settingsFile
                                            : name == "firmware" ? &options_.firmwareFile
                                                                 : nullptr;
        if (value != nullptr) {
            if (hasValue) {
                *value = std::string(text.substr(equals + 1));
            } else if (i + 1 < arguments.size()) {
                *value = arguments[++i];
            } else {
                error = "Missing value after '--" + name + "'.";
                return false;
            }
            return true;
        }
        bool* flag = name == "help"           ? &options_.help
                     : name == "version"      ? &options_.version
                     : name == "virtual-time" ? &options_.virtualTime
                     : name == "trace"        ? &options_.trace
                                              : nullptr;
        if (flag == nullptr) {
            unknown_.push_back(name);
            return true;
        }
        if (hasValue) {
            error = "Unexpected value after '--" + TerminalSafe(name) + "'.";
            return false;
        }
        *flag = true;
        return true;
    }

    void ReadLetter(char letter) {
        if (letter == 'h') {
            options_.help = true;
        } else if (letter == 'v') {
            options_.version = true;
        } else {
            unknown_.emplace_back(1, letter);
        }
    }

    AppOptions& options_;
    std::vector<std::string> unknown_;
    std::vector<std::string> words_;
};

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    ParsedCommandLine result;
    result.helpText = kHelpText;
    AppOptions options;

    // --simulate takes an optional value (`--simulate`, `--simulate=FILE`, `--simulate FILE`):
    // it is read first, and the rest goes to the other options.
    std::vector<std::string> rest;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--") {
            rest.insert(rest.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i),
                        arguments.end());
            break;
        }
        if (argument == kSimulate) {
            options.simulate = true;
            // The program takes no other words, so one right after --simulate is its scenario,
            // as tarnwick-cli reads it too.
            if (i + 1 < arguments.size() && !StartsWith(arguments[i + 1], "-")) {
                options.scenarioFile = arguments[++i];
            }
        } else if (StartsWith(argument, kSimulateWithValue)) {
            options.simulate = true;
            options.scenarioFile = argument.substr(kSimulateWithValue.size());
            if (options.scenarioFile.empty()) {
                result.error = "--simulate= needs a scenario file";
                return result;
            }
        } else {
            rest.push_back(argument);
        }
    }

    if (!OptionReader(options).Read(rest, result.error)) {
        return result;
    }
    if (options.virtualTime && !options.simulate) {
        result.error = "--virtual-time needs --simulate";
        return result;
    }
    result.options = options;
    return result;
}

}  // namespace tarnwick::dialog
