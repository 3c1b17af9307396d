// Feeds arbitrary text to the firmware script reader and its hex helpers, and checks what the
// reader promises: lines stay within the 255-byte buffer, a short line ends the script for good,
// and the reader always moves forward.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "device/page_frames.h"
#include "update/firmware_script.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void FuzzHexHelpers(std::string_view text) {
    // A buffer with guards on both sides: HexToBytes must stay inside the span it is given.
    std::uint8_t buffer[40] = {};
    const std::size_t size = text.empty() ? 0 : static_cast<unsigned char>(text[0]) % 33;
    for (auto& byte : buffer) {
        byte = 0xA5;
    }
    tarnwick::HexToBytes(text, std::span(buffer + 4, size));
    for (std::size_t i = 0; i < 4; ++i) {
        Check(buffer[i] == 0xA5);
    }
    for (std::size_t i = 4 + size; i < sizeof buffer; ++i) {
        Check(buffer[i] == 0xA5);
    }

    std::u16string wide;
    for (const char c : text.substr(0, 12)) {
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    }
    std::uint32_t value = 0x12345678;
    const bool ok = tarnwick::ParseHexNumber(wide, value);
    if (wide.size() > 8) {
        Check(!ok && value == 0x12345678);  // too long: the output is left untouched
    }
    if (wide.empty()) {
        Check(ok && value == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    FuzzHexHelpers(text);

    tarnwick::FirmwareScript script{text};
    tarnwick::ScriptLine line;
    int pages = 0;
    std::size_t lines = 0;
    std::size_t previous = 0;
    while (tarnwick::NextScriptLine(script, line)) {
        Check(script.position > previous);  // every line moves the reader forward
        Check(script.position <= text.size());
        Check(line.digits > 8);
        previous = script.position;
        if (line.kind == tarnwick::ScriptLineKind::Page) {
            ++pages;
        }
        // A line never yields more than it can hold: 510 digits fill exactly 255 bytes.
        Check(++lines <= size);
    }
    // The script ends at its first NUL, as a zero-terminated copy would.
    Check(script.position == std::min(text.size(), text.find('\0')));
    // Once over, the script stays over.
    Check(!tarnwick::NextScriptLine(script, line));
    Check(tarnwick::CountPageLines(text) == pages);
    return 0;
}
