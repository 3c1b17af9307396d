#include "log/log_entry.h"

#include <utility>

namespace tarnwick {
namespace {

LogEntry Styled(std::u16string text, ColorRef colour, bool bold, std::int32_t height) {
    LogEntry entry;
    entry.text = std::move(text);
    entry.bold = bold;
    entry.colour = colour;
    entry.height = height;
    return entry;
}

}  // namespace

LogEntry PlainGreen(std::u16string text) {
    return Styled(std::move(text), kGreen, false, kNormalHeight);
}

LogEntry PlainRed(std::u16string text) {
    return Styled(std::move(text), kRed, false, kNormalHeight);
}

LogEntry PlainYellow(std::u16string text) {
    return Styled(std::move(text), kYellow, false, kNormalHeight);
}

LogEntry PlainWhite(std::u16string text) {
    return Styled(std::move(text), kWhite, false, kNormalHeight);
}

LogEntry BoldGreen(std::u16string text) {
    return Styled(std::move(text), kGreen, true, kNormalHeight);
}

LogEntry BoldCyan(std::u16string text) {
    return Styled(std::move(text), kCyan, true, kNormalHeight);
}

LogEntry BoldRedLarge(std::u16string text) {
    return Styled(std::move(text), kRed, true, kLargeHeight);
}

}  // namespace tarnwick
