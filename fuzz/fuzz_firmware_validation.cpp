// Feeds arbitrary files to the firmware file check. Whatever it accepts must read back through
// the script reader as it promised: only whole, bounded lines, a begin line first, at least one
// page line, an end line last.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "update/firmware_script.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const tarnwick::ScriptCheck check = tarnwick::ValidateFirmwareText(text);
    if (!check.ok) {
        Check(!check.error.empty());
        return 0;
    }
    Check(check.error.empty());

    tarnwick::FirmwareScript script{text};
    tarnwick::ScriptLine line;
    int pages = 0;
    int begins = 0;
    int ends = 0;
    std::size_t linesRead = 0;
    while (tarnwick::NextScriptLine(script, line)) {
        ++linesRead;
        // One begin line, first; one end line, last; every page between them.
        Check((linesRead == 1) == (line.kind == tarnwick::ScriptLineKind::Begin));
        Check(ends == 0);
        begins += line.kind == tarnwick::ScriptLineKind::Begin ? 1 : 0;
        ends += line.kind == tarnwick::ScriptLineKind::End ? 1 : 0;
        Check(line.digits <= tarnwick::kMaxLineDigits);
        Check(line.digits % 2 == 0);
        if (line.kind == tarnwick::ScriptLineKind::Page) {
            Check(line.digits >= 152);  // the 76 bytes a page frame is built from
            ++pages;
        } else if (line.kind != tarnwick::ScriptLineKind::Other) {
            Check(line.digits >= 20);  // the 10 bytes of a command
        }
    }
    Check(pages > 0);
    Check(begins == 1 && ends == 1);
    // An accepted file is sent to its end: the reader yields every line longer than 8 digits,
    // none is left behind a line it would stop at.
    std::size_t longLines = 0;
    std::size_t run = 0;
    for (const char c : text + '\n') {
        if (c == '\r' || c == '\n') {
            longLines += run > 8 ? 1 : 0;
            run = 0;
        } else {
            ++run;
        }
    }
    Check(linesRead == longLines);
    return 0;
}
