// What a run shows: the formats, the progress bar, the trace and the --log file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/cli_process.h"
#include "tests/test_platform.h"

namespace tarnwick::cli_test {
namespace {

// The order of the lines is kept, so callers can take the front and back as the first and last
// operation and walk the appends in sequence.
std::vector<nlohmann::json> JsonLines(const std::string& text) {
    std::vector<nlohmann::json> objects;
    for (const std::string& line : Lines(text)) {
        objects.push_back(nlohmann::json::parse(line));  // throws, failing the test, if not JSON
    }
    return objects;
}

// The status is checked twice: as the exit status of the process and as the status member of the
// closing end object.
struct JsonCase {
    const char* name;
    std::vector<std::string> args;
    const char* scenario;  // "" for the built-in one
    int status;
    const char* lastText;  // text of the last append
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const JsonCase& c, std::ostream* os) {
    *os << c.name;
}

class JsonLinesTest : public ::testing::TestWithParam<JsonCase> {};

// Checks the frame of the stream first (clear at the front, end at the back), then the shape of
// each operation between them, and last the text that the final append left behind.
TEST_P(JsonLinesTest, OneObjectPerOperationThenTheEnd) {
    const JsonCase& c = GetParam();
    TempDir dir;
    std::string scenario;
    // An empty scenario writes no file and leaves the name empty, which makes Simulated use the
    // built-in device.
    if (c.scenario[0] != '\0') {
        dir.Write("scenario.json", c.scenario);
        scenario = "scenario.json";
    }
    // The parameter is const and shared, so the arguments are copied before the format is added.
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--format", "jsonl"});
    const RunResult run = RunCli(dir.Path(), {Simulated(args, scenario)});
    ASSERT_EQ(run.status, c.status) << run.err;

    const std::vector<nlohmann::json> ops = JsonLines(run.out);
    // This must be a fatal assertion, because front() and back() on an empty vector are undefined.
    // Two is the least a run can give: clear and end.
    ASSERT_GE(ops.size(), 2u);
    // nlohmann reads a braced list of pairs that start with a string as an object, so this is
    // {"op":"clear"}. Comparing parsed values leaves the order and spacing of members free.
    EXPECT_EQ(ops.front(), nlohmann::json({{"op", "clear"}}));
    EXPECT_EQ(ops.back(), nlohmann::json({{"op", "end"}, {"status", c.status}}));

    // An append must carry exactly these members. Comparing sets makes an extra member fail just
    // as a lost one does, so a new member has to be added here too.
    const std::set<std::string> keys{"op",        "text",   "bold",   "italic",
                                     "underline", "colour", "height", "face"};
    std::string lastText;
    // Stops one short of the end object, which was checked above and would fail the else branch:
    // its name is not in the list and it has two members. Writing i + 1 < size also avoids
    // subtracting from an unsigned size.
    for (std::size_t i = 0; i + 1 < ops.size(); ++i) {
        const std::string op = ops[i].at("op");
        if (op == "append") {
            std::set<std::string> seen;
            for (const auto& [key, value] : ops[i].items()) {
                seen.insert(key);
            }
            EXPECT_EQ(seen, keys) << ops[i];
            EXPECT_TRUE(ops[i]["colour"].get<std::string>().starts_with("0x00")) << ops[i];
            lastText = ops[i]["text"];
        } else {
            EXPECT_TRUE(op == "clear" || op == "scroll" || op == "release_focus") << ops[i];
            // Operations other than append have no arguments, so the name is the only member.
            EXPECT_EQ(ops[i].size(), 1u) << ops[i];
        }
    }
    // Stays empty when nothing was appended, which is what the case without a device expects.
    EXPECT_EQ(lastText, c.lastText);
}

// The expected texts end in \r\n because jsonl passes on the line ends of the log unchanged, while
// the text format drops the CR. The case names become part of the test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Runs, JsonLinesTest,
    ::testing::Values(JsonCase{"UpgradeFull",
                               {"upgrade"},
                               "",
                               0,
                               "\r\nNOTICE: NO NOT CLICK THE UPGRADE BUTTON AGAIN!\r\n"},
                      JsonCase{"VersionInBootloader",
                               {"version"},
                               R"({"mode": "bootloader"})",
                               1,
                               "Please re-plug your USB cable.\r\n"},
                      // Nothing found: the log stays empty, the end line is still there.
                      JsonCase{"VersionNoDevice", {"version"}, R"({"present": false})", 1, ""}),
    [](const ::testing::TestParamInfo<JsonCase>& info) { return std::string(info.param.name); });

// With no --format given, output to a pipe must be plain text: no CR from the log's own \r\n, no
// escape sequences and no JSON objects.
TEST(TextFormat, AppendsOnlyWithPlainLineEnds) {
    TempDir dir;
    const RunResult run = RunCli(dir.Path(), {Simulated({"upgrade"})});  // a pipe: text
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(run.out.find("{\"op\""), std::string::npos);
    EXPECT_NE(run.out.find("\nUpdate your device OK\n"), std::string::npos) << run.out;
}

// Text the device sends (here its type text) cannot retitle the window or clear the screen,
// whatever the format chosen; the line ends stay.
struct NeutralCase {
    const char* name;
    Stream out;
    std::vector<std::string> extraArgs;
    // Null leaves NO_COLOR out of the environment given to the child; otherwise this is its value.
    const char* noColor;
};

void PrintTo(const NeutralCase& c, std::ostream* os) {
    *os << c.name;
}

class DeviceTextTest : public ::testing::TestWithParam<NeutralCase> {};

TEST_P(DeviceTextTest, ControlCharactersNeverReachTheTerminal) {
    const NeutralCase& c = GetParam();
    // The skip sits inside the condition so that the pipe case still runs on Windows.
    if (c.out == Stream::Terminal) {
        TARNWICK_SKIP_ON_WINDOWS("a pseudo-terminal (a console re-renders what it is given)");
    }
    TempDir dir;
    dir.Write("device.json", R"({"type_text": "\u001b]0;title\u0007\u001b[2J\u007f!"})");
    RunSpec invocation{Simulated({"version"}, "device.json")};
    invocation.args.insert(invocation.args.end(), c.extraArgs.begin(), c.extraArgs.end());
    invocation.out = c.out;
    if (c.noColor != nullptr) {
        invocation.env["NO_COLOR"] = c.noColor;
    }
    const RunResult run = RunCli(dir.Path(), invocation);
    ASSERT_EQ(run.status, 0) << run.err;

    std::string out = run.out;
    if (c.out == Stream::Terminal) {
        // The terminal itself turns each LF into CR LF.
        for (std::size_t at; (at = out.find("\r\n")) != std::string::npos;) {
            // Removes only the CR and keeps the LF. A CR that is not followed by LF survives this
            // loop and fails the byte check below.
            out.erase(at, 1);
        }
    }
    // Four controls are sent (ESC, BEL, ESC, DEL) and each becomes one U+FFFD, EF BF BD in UTF-8.
    // The printable rest of the sequences, such as ]0;title, stays as harmless text.
    const std::string type =
        "Your device type is \xEF\xBF\xBD]0;title\xEF\xBF\xBD\xEF\xBF\xBD[2J"
        "\xEF\xBF\xBD!\n";
    EXPECT_NE(out.find(type), std::string::npos) << out;
    for (const char ch : out) {
        // Plain char may be signed, and the bytes of U+FFFD would then be negative and fail the
        // comparison with 0x20.
        const auto byte = static_cast<unsigned char>(ch);
        EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7F)) << "byte " << int(byte);
    }
    // Guards the other direction: a filter that also replaced the line feeds would pass the byte
    // check but fail here.
    EXPECT_GE(std::count(out.begin(), out.end(), '\n'), 8) << out;
}

// Both terminal cases turn colour off, by format or by NO_COLOR. A coloured run writes ESC itself,
// so the byte check could not tell it from the device's.
INSTANTIATE_TEST_SUITE_P(
    Formats, DeviceTextTest,
    ::testing::Values(NeutralCase{"PipeDefault", Stream::Pipe, {}, nullptr},
                      NeutralCase{"TerminalText", Stream::Terminal, {"--format", "text"}, nullptr},
                      NeutralCase{"TerminalNoColor", Stream::Terminal, {}, "1"}),
    [](const ::testing::TestParamInfo<NeutralCase>& info) { return std::string(info.param.name); });

// JSON may carry DEL and the C1 controls raw; a terminal showing the lines would obey them. They
// come as \u escapes: the same text to a JSON reader, nothing to a terminal.
TEST(JsonLines, DeviceControlsAreEscapedWithTheirValuesKept) {
    TempDir dir;
    dir.Write("device.json", R"({"type_text": "\u009b2J\u0085\u007f!\u001b"})");
    const RunResult run =
        RunCli(dir.Path(), {Simulated({"version", "--format", "jsonl"}, "device.json")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(OnlyShowableText(run.out)) << run.out;
    // The type's bytes are read as Latin-1: each C1 byte is U+0080 to U+009F, the 0xC2 before
    // it in the scenario's UTF-8 is "Â".
    const std::string type =
        "\xC3\x82"
        R"(\u009b2J)"
        "\xC3\x82"
        R"(\u0085\u007f!\u001b\r\n)";
    // The raw line is searched, because after parsing an escaped control and a raw one are the
    // same. The quotes on both sides pin the type as the whole text of one append.
    EXPECT_NE(run.out.find(R"("text":")" + type + "\""), std::string::npos) << run.out;
    bool found = false;
    for (const nlohmann::json& op : JsonLines(run.out)) {
        // Parsed, U+009B is the bytes C2 9B, with "Â" before it as C3 82. The literal is split
        // before 2J because a hex escape takes in every hex digit that follows, and \x9B2 does not
        // fit in a char.
        found = found || op.value("text", "") ==
                             "\xC3\x82\xC2\x9B"
                             "2J\xC3\x82\xC2\x85\x7F!\x1B\r\n";
    }
    EXPECT_TRUE(found) << run.out;
}

// A usage error quotes what was typed; nothing in it reaches the terminal as a control.
TEST(UsageError, EchoedArgumentsAreNeutralised) {
    // One control in each place that is quoted back: an unknown option, the value of an option and
    // a stray argument. C2 9B is U+009B, the single-character form of ESC [.
    const std::vector<std::vector<std::string>> cases{
        {"upgrade", "--bogus\x1b]0;x\x07"},
        {"version", "--format", "\x1b[2J\xC2\x9B"},
        {"list", "stray\x7f"},
    };
    for (const std::vector<std::string>& args : cases) {
        TempDir dir;
        const RunResult run = RunCli(dir.Path(), {args});
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_TRUE(OnlyShowableText(run.err)) << run.err;
        // The replacement character proves that the argument was quoted and neutralised; a message
        // that left the argument out would pass the check above as well.
        EXPECT_NE(run.err.find("\xEF\xBF\xBD"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
    }
}

struct ColourCase {
    const char* name;
    Stream out;
    std::vector<std::string> extraArgs;
    const char* noColor;  // nullptr: unset
    bool coloured;
};

void PrintTo(const ColourCase& c, std::ostream* os) {
    *os << c.name;
}

class ColourTest : public ::testing::TestWithParam<ColourCase> {};

// Runs the same query each time and varies only where stdout goes, the format and NO_COLOR.
TEST_P(ColourTest, ColourOnlyWhereWanted) {
    const ColourCase& c = GetParam();
    if (c.out == Stream::Terminal) {
        TARNWICK_SKIP_ON_WINDOWS("a pseudo-terminal (a console re-renders what it is given)");
    }
    TempDir dir;
    RunSpec invocation{Simulated({"version"})};
    invocation.args.insert(invocation.args.end(), c.extraArgs.begin(), c.extraArgs.end());
    invocation.out = c.out;
    if (c.noColor != nullptr) {
        invocation.env["NO_COLOR"] = c.noColor;
    }
    const RunResult run = RunCli(dir.Path(), invocation);
    ASSERT_EQ(run.status, 0) << run.err;
    // Also shows that there is output to judge, so that finding no escape sequence below means
    // something.
    EXPECT_NE(run.out.find("0.0.1.5"), std::string::npos) << run.out;
    // Comparing two booleans checks both ways: colour must be there when expected and absent when
    // not.
    EXPECT_EQ(run.out.find("\x1b[") != std::string::npos, c.coloured) << run.out;
}

// An empty NO_COLOR counts as unset. An explicit format wins over the kind of stream: ansi colours
// a pipe, and text keeps a terminal plain.
INSTANTIATE_TEST_SUITE_P(
    Formats, ColourTest,
    ::testing::Values(ColourCase{"TerminalDefault", Stream::Terminal, {}, nullptr, true},
                      ColourCase{"TerminalEmptyNoColor", Stream::Terminal, {}, "", true},
                      ColourCase{"TerminalNoColor", Stream::Terminal, {}, "1", false},
                      ColourCase{"PipeDefault", Stream::Pipe, {}, nullptr, false},
                      ColourCase{"PipeAsked", Stream::Pipe, {"--format", "ansi"}, nullptr, true},
                      ColourCase{
                          "TerminalText", Stream::Terminal, {"--format", "text"}, nullptr, false}),
    [](const ::testing::TestParamInfo<ColourCase>& info) { return std::string(info.param.name); });

TEST(ProgressBar, DrawnAndClearedOnTerminalOnly) {
    TARNWICK_SKIP_ON_WINDOWS("a pseudo-terminal (a console re-renders what it is given)");
    TempDir dir;
    RunSpec invocation{Simulated({"upgrade"})};
    // Only stderr is made a terminal, since the bar is drawn there; whether it appears depends on
    // that stream and not on stdout.
    invocation.err = Stream::Terminal;
    const RunResult terminal = RunCli(dir.Path(), invocation);
    ASSERT_EQ(terminal.status, 0) << terminal.out;
    // The CR takes the cursor back to the start of the line, so each drawing covers the one
    // before.
    EXPECT_NE(terminal.err.find("\rProgramming ["), std::string::npos) << terminal.err;
    EXPECT_NE(terminal.err.find("161/161"), std::string::npos) << terminal.err;
    // The last thing on stderr takes the bar away.
    EXPECT_TRUE(terminal.err.ends_with("\r\x1b[K")) << terminal.err;

    // A fresh directory, so the second run cannot meet files left by the first.
    TempDir other;
    const RunResult piped = RunCli(other.Path(), {Simulated({"upgrade"})});
    ASSERT_EQ(piped.status, 0);
    // An upgrade may report on stderr that there is no logind. That notice is taken out, and
    // nothing else may remain.
    EXPECT_EQ(WithoutNoLogindLine(piped.err), "");
}

// Drops spaces, markers and line ends, so "> 00 AA 55 FE" becomes "00AA55FE" and a sequence is
// found however the trace groups it. Letters a to f of ordinary words are kept too, so the result
// is only good for searching.
std::string HexDigitsOnly(const std::string& text) {
    std::string digits;
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c)) != 0) {
            digits.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        }
    }
    return digits;
}

// Upper case without separators, to match what HexDigitsOnly gives: "A1" becomes "4131". The
// unsigned loop variable keeps the shifted index between 0 and 15.
std::string Hex(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : text) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 0x0F]);
    }
    return hex;
}

TEST(Trace, ShowsTrafficButNeverTheUnlockText) {
    const std::string unlock = "ZQ-PRIVATE-KEY-0123456789";  // 25 characters
    ASSERT_EQ(unlock.size(), 25u);
    TempDir dir;
    RunSpec invocation{Simulated({"upgrade", "--trace"})};
    invocation.env["TARNWICK_UNLOCK_TEXT"] = unlock;
    const RunResult run = RunCli(dir.Path(), invocation);
    ASSERT_EQ(run.status, 0) << run.err;  // the device took the key, so it was sent

    const std::string digits = HexDigitsOnly(run.err);
    // Shows that the trace reaches the request the unlock text belongs to; without this the
    // absence checks below could pass on an empty trace.
    EXPECT_NE(digits.find("AA55FE"), std::string::npos) << "no boot-loader request traced";
    EXPECT_EQ(run.err.find(unlock), std::string::npos);
    EXPECT_EQ(digits.find(Hex(unlock)), std::string::npos) << "unlock text traced in hex";
    // Eight characters are enough to catch a trace that shows only the start of the text or breaks
    // it up between reports.
    EXPECT_EQ(digits.find(Hex(unlock.substr(0, 8))), std::string::npos);
    // The frames alone make 161 * 2 = 322 lines, so hiding the unlock text must not cost the trace
    // its other traffic.
    EXPECT_GT(Lines(run.err).size(), 300u);  // 161 pages of two frames and their answers
}

// A device waiting in its boot-loader with a complete image: the upgrade's restart request
// reaches it and brings it back in application mode.
TEST(Trace, UpgradeBeginsWithTheRestartRequest) {
    TempDir dir;
    dir.Write("device.json", R"({"mode": "bootloader", "image_complete": true})");
    const RunResult run = RunCli(dir.Path(), {Simulated({"upgrade", "--trace"}, "device.json")});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // starts_with means that nothing may come before the request on stderr, neither another report
    // nor a notice.
    EXPECT_TRUE(run.err.starts_with("> 00 AA 55 FD 00")) << run.err.substr(0, 200);
    EXPECT_NE(run.out.find("\nUpdate your device OK\n"), std::string::npos) << run.out;
}

// Uses version because an upgrade can put the logind notice on stderr even without a trace.
TEST(Trace, OffByDefault) {
    TempDir dir;
    const RunResult run = RunCli(dir.Path(), {Simulated({"version"})});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
}

struct LogCase {
    const char* name;
    std::vector<std::string> args;
    const char* scenario;
    int status;
};

void PrintTo(const LogCase& c, std::ostream* os) {
    *os << c.name;
}

class LogFileTest : public ::testing::TestWithParam<LogCase> {};

// The run writes jsonl to stdout and rich text to the file, and the first serves as the reference
// for the second.
TEST_P(LogFileTest, WritesTheLogAsRichText) {
    const LogCase& c = GetParam();
    TempDir dir;
    std::string scenario;
    if (c.scenario[0] != '\0') {
        dir.Write("scenario.json", c.scenario);
        scenario = "scenario.json";
    }
    // An existing file must be replaced as a whole, neither appended to nor partly overwritten.
    dir.Write("run.rtf", "old content that must go");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--log", "run.rtf", "--format", "jsonl"});
    const RunResult run = RunCli(dir.Path(), {Simulated(args, scenario)});
    ASSERT_EQ(run.status, c.status) << run.err;

    const std::string rtf = dir.Read("run.rtf");
    EXPECT_TRUE(rtf.starts_with("{\\rtf1")) << rtf.substr(0, 100);
    // Line ends after the closing brace are allowed. An empty file gives npos, which the assertion
    // stops before it is used as an index.
    const std::size_t last = rtf.find_last_not_of("\r\n");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(rtf[last], '}') << "the document is not closed";
    EXPECT_EQ(rtf.find("old content"), std::string::npos);
    // Every text the run appended is in the file, in order (these texts need no escaping).
    std::size_t at = 0;
    int appends = 0;
    for (const nlohmann::json& op : JsonLines(run.out)) {
        if (op["op"] != "append") {
            continue;
        }
        ++appends;
        // Rich text does not mark a line end with a bare CR LF, so the text is compared line by
        // line without them. "\r\nNOTICE\r\n" splits into "\r" and "NOTICE\r"; the first becomes
        // empty and is skipped, the second is searched as "NOTICE".
        std::istringstream pieces(op["text"].get<std::string>());
        for (std::string piece; std::getline(pieces, piece);) {
            if (!piece.empty() && piece.back() == '\r') {
                piece.pop_back();
            }
            if (piece.empty()) {
                continue;
            }
            const std::size_t found = rtf.find(piece, at);
            ASSERT_NE(found, std::string::npos) << piece;
            // Moving past each match enforces the order and makes a text that was appended twice
            // appear twice in the file.
            at = found + piece.size();
        }
    }
    // Without appends the loop would check nothing and the test would still pass.
    EXPECT_GT(appends, 1);
}

// Two of the three runs end with status 1: a failed run must leave a complete log as well.
INSTANTIATE_TEST_SUITE_P(
    Runs, LogFileTest,
    ::testing::Values(LogCase{"VersionSucceeded", {"version"}, "", 0},
                      LogCase{"VersionInBootloader", {"version"}, R"({"mode": "bootloader"})", 1},
                      LogCase{"UpgradeFailed",
                              {"upgrade"},
                              R"({"faults": [{"kind": "swallow", "page": 100, "half": 1}]})",
                              1}),
    [](const ::testing::TestParamInfo<LogCase>& info) { return std::string(info.param.name); });

// Nobody reads stdout any more (`| head -1`): the upgrade still runs to its end.
TEST(Output, ReaderGoneDoesNotStopTheUpgrade) {
    // On POSIX a write to a pipe without a reader raises SIGPIPE, which ends a process by default.
    // With stdout gone, the status and the log are what show that the run reached its end.
    TempDir dir;
    RunSpec invocation{Simulated({"upgrade", "--log", "run.rtf"})};
    invocation.out = Stream::Closed;
    const RunResult run = RunCli(dir.Path(), invocation);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(dir.Read("run.rtf").find("Update your device OK"), std::string::npos);
}

// The new directory has no subdirectory called missing, so the log cannot be created there. The
// status is 2, as for a usage error, not the 1 of a failed run.
TEST(LogFile, UnwritablePathIsToldBeforeTheRun) {
    TempDir dir;
    const RunResult run =
        RunCli(dir.Path(), {Simulated({"upgrade", "--trace", "--log", "missing/run.rtf"})});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // One line, naming the path; no trace line: the device was never opened.
    ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_TRUE(run.err.starts_with("tarnwick-cli: missing/run.rtf: ")) << run.err;
    // The upgrade saves the configuration to membuff.bin before it programs, so its absence shows
    // that this step was not reached.
    EXPECT_FALSE(std::filesystem::exists(dir / "membuff.bin"));
}

// A run that ends before it writes its log (killed, the power cut) leaves no --log file at all,
// never an empty or a cut one; an earlier log at the path stays as it was.
TEST(LogFile, KilledRunLeavesThePathAsItWas) {
    // Covers both starting states, because leaving the path alone means no new file in one and
    // unchanged content in the other.
    for (const bool earlier : {false, true}) {
        TempDir dir;
        dir.Write("device.json", kNoDeviceScenario);
        if (earlier) {
            dir.Write("run.rtf", "an earlier log");
        }
        // Real time: the run waits for a device that never comes.
        CliChild child(dir.Path(), {{"upgrade", "--simulate=device.json", "--format", "text",
                                     "--log", "run.rtf"}});
        // The line ending in [A] opens the wait for a device, so the kill lands after the log path
        // was accepted and before there is a result to write.
        ASSERT_TRUE(child.WaitFor("[A]", false)) << child.Output().out;
        child.Kill();
        (void)child.Finish();

        if (earlier) {
            EXPECT_EQ(dir.Read("run.rtf"), "an earlier log");
        } else {
            EXPECT_FALSE(std::filesystem::exists(dir / "run.rtf"));
        }
    }
}

}  // namespace
}  // namespace tarnwick::cli_test
