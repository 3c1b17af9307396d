// Writes arbitrary log appends (texts as a device might send them, any face, colour and height)
// as RTF and checks that no text changed the document's structure: only printable ASCII and line
// ends come out, and the groups balance into one document group.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"

#include "log/log_document.h"
#include "log/writers.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::u16string ConsumeUtf16(tarnwick::fuzz::FuzzInput& provider, std::size_t maxUnits) {
    const std::string bytes = provider.ConsumeRandomLengthString(maxUnits * 2);
    std::u16string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return text;
}

void CheckStructure(const std::string& rtf) {
    Check(rtf.rfind("{\\rtf1", 0) == 0);
    int depth = 0;
    std::size_t lastClose = 0;
    for (std::size_t i = 0; i < rtf.size(); ++i) {
        const char c = rtf[i];
        const auto byte = static_cast<unsigned char>(c);
        Check((byte >= 0x20 && byte < 0x7F) || c == '\r' || c == '\n');
        if (c == '\\') {
            ++i;  // the escaped character (or the first of a control word) is no group mark
            Check(i < rtf.size());
            continue;
        }
        if (c == '{') {
            // Nothing may open after the document group has closed.
            Check(i == 0 || depth > 0);
            ++depth;
        } else if (c == '}') {
            Check(--depth >= 0);
            lastClose = i;
        }
    }
    Check(depth == 0);
    Check(rtf.find_first_not_of("\r\n", lastClose + 1) == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tarnwick::fuzz::FuzzInput provider(data, size);
    std::vector<tarnwick::AppendOp> appends;
    const int count = provider.ConsumeIntegralInRange(0, 12);
    for (int i = 0; i < count && provider.remaining_bytes() > 0; ++i) {
        tarnwick::AppendOp op;
        const std::uint8_t flags = provider.ConsumeIntegral<std::uint8_t>();
        op.entry.bold = flags & 1;
        op.entry.italic = flags & 2;
        op.entry.underline = flags & 4;
        op.entry.colour =
            (flags & 8) ? provider.ConsumeIntegral<std::uint32_t>() : tarnwick::kGreen;
        op.entry.height =
            (flags & 16) ? provider.ConsumeIntegral<std::int32_t>() : tarnwick::kNormalHeight;
        op.face = (flags & 32) ? ConsumeUtf16(provider, 16) : std::u16string(tarnwick::kArial);
        op.entry.text = ConsumeUtf16(provider, 256);
        appends.push_back(std::move(op));
    }
    CheckStructure(tarnwick::ToRtf(appends));
    // The other writers take the same texts; they only have to survive them.
    for (const tarnwick::AppendOp& op : appends) {
        (void)tarnwick::ToAnsi(op.entry);
        (void)tarnwick::ToPlainText(op.entry);
        (void)tarnwick::ToJsonLine(tarnwick::LogOp{op});
    }
    return 0;
}
