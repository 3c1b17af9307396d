/*
 * Turns RTF text into a flat list of characters that each carry their own colour, weight and size,
 * so that a test can compare a saved log with what was shown. One forward pass walks the string:
 * braces save and restore a style state, a backslash hands over to ControlWord, and plain text
 * goes to Emit, which stamps the current state on the character. The colour table fills a list
 * held by the reader, so it has to come before the text that uses it. A result is ok only when the
 * outermost brace closes with nothing but line breaks behind it.
 */
#include "tests/app/rtf_reader.h"

#include <cctype>
#include <cstdlib>
#include <optional>

namespace tarnwick::test {
namespace {

// What a brace saves and restores: a change made inside a group ends with that group. The default
// size of 24 half-points is 12 points, the same as \plain sets.
struct State {
    int colour = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int halfPoints = 24;
    int skipAfterUnicode = 1;  // \ucN
    bool hidden = false;       // inside a destination that is not text
    bool colourTable = false;
};

struct Colour {
    int red = 0, green = 0, blue = 0;
};

// Good for one pass: position, colours and characters are not reset, and the text is held by
// reference, so it must outlive the reader.
class Reader {
public:
    explicit Reader(const std::string& rtf) : rtf_(rtf) {}

    RtfDocument Read() {
        RtfDocument document;
        // The check does not move pos_, so the loop still meets this opening brace and pushes the
        // outermost group.
        if (rtf_.rfind("{\\rtf1", 0) != 0) {
            document.error = "no {\\rtf1 header";
            return document;
        }
        std::vector<State> stack;
        State state;
        int pendingSkip = 0;
        while (pos_ < rtf_.size()) {
            const char c = rtf_[pos_];
            if (c == '{') {
                stack.push_back(state);
                ++pos_;
                // A nested group starts from a copy of this state, so everything down to the
                // matching brace stays hidden.
                if (rtf_.compare(pos_, 2, "\\*") == 0) {
                    state.hidden = true;
                }
            } else if (c == '}') {
                if (stack.empty()) {
                    document.error = "unbalanced }";
                    return document;
                }
                state = stack.back();
                stack.pop_back();
                ++pos_;
                if (stack.empty()) {
                    // The characters are handed over even when this fails: "{\rtf1 a}b" gives the
                    // "a" together with an error.
                    document.ok = rtf_.find_first_not_of("\r\n", pos_) == std::string::npos;
                    if (!document.ok) {
                        document.error = "text after the closing brace";
                    }
                    document.chars = std::move(chars_);
                    return document;
                }
            } else if (c == '\\') {
                ++pos_;
                ControlWord(state, pendingSkip);
            } else if (c == '\r' || c == '\n') {
                // Raw line breaks only lay out the file. They are not text and do not use up
                // pendingSkip.
                ++pos_;
            } else {
                ++pos_;
                if (pendingSkip > 0) {
                    --pendingSkip;
                } else if (state.colourTable) {
                    // "\red255\green0\blue0;" adds one red entry. A lone ";" at the start adds a
                    // black entry 0, which makes \cf1 the first real colour.
                    if (c == ';') {
                        colours_.push_back(current_);
                        current_ = Colour{};
                    }
                } else if (!state.hidden) {
                    Emit(state, static_cast<unsigned char>(c));
                }
            }
        }
        document.error = "missing closing brace";
        return document;
    }

private:
    void ControlWord(State& state, int& pendingSkip) {
        if (pos_ >= rtf_.size()) {
            return;
        }
        const char c = rtf_[pos_];
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++pos_;
            if (c == '\'') {
                // The two hex digits are taken as the character code itself, without a code page:
                // \'e9 gives 0xE9.
                const int value = std::strtol(rtf_.substr(pos_, 2).c_str(), nullptr, 16);
                pos_ += 2;
                if (pendingSkip > 0) {
                    --pendingSkip;
                } else if (!state.hidden && !state.colourTable) {
                    Emit(state, static_cast<char16_t>(value));
                }
            } else if (c == '*') {
                state.hidden = true;
            } else if (!state.hidden && !state.colourTable) {
                Emit(state, static_cast<unsigned char>(c));  // \\ \{ \}
            }
            return;
        }
        std::string word;
        while (pos_ < rtf_.size() && std::isalpha(static_cast<unsigned char>(rtf_[pos_]))) {
            word += rtf_[pos_++];
        }
        std::optional<int> param;
        const std::size_t start = pos_;
        if (pos_ < rtf_.size() &&
            (rtf_[pos_] == '-' || std::isdigit(static_cast<unsigned char>(rtf_[pos_])))) {
            ++pos_;
            while (pos_ < rtf_.size() && std::isdigit(static_cast<unsigned char>(rtf_[pos_]))) {
                ++pos_;
            }
            param = std::atoi(rtf_.substr(start, pos_ - start).c_str());
        }
        // One space ends the control word and is not text, so a second one would be emitted.
        if (pos_ < rtf_.size() && rtf_[pos_] == ' ') {
            ++pos_;
        }
        // A missing number counts as 1, which makes \b switch bold on and \b0 switch it off.
        const int value = param.value_or(1);
        if (word == "colortbl") {
            state.colourTable = true;
        } else if (word == "fonttbl" || word == "stylesheet" || word == "info") {
            state.hidden = true;
        } else if (word == "red") {
            current_.red = value;
        } else if (word == "green") {
            current_.green = value;
        } else if (word == "blue") {
            current_.blue = value;
        } else if (word == "cf") {
            state.colour = value;
        } else if (word == "b") {
            state.bold = value != 0;
        } else if (word == "i") {
            state.italic = value != 0;
        } else if (word == "ul") {
            state.underline = value != 0;
        } else if (word == "ulnone") {
            state.underline = false;
        } else if (word == "fs") {
            state.halfPoints = value;
        } else if (word == "plain") {
            state.bold = state.italic = state.underline = false;
            state.halfPoints = 24;
            state.colour = 0;
        } else if (word == "uc") {
            state.skipAfterUnicode = value;
        } else if (word == "u") {
            if (!state.hidden && !state.colourTable) {
                Emit(state, static_cast<char16_t>(value < 0 ? value + 65536 : value));
            }
            pendingSkip = state.skipAfterUnicode;
        } else if (word == "par" || word == "line") {
            if (!state.hidden && !state.colourTable) {
                Emit(state, u'\n');
            }
        } else if (word == "tab") {
            if (!state.hidden && !state.colourTable) {
                Emit(state, u'\t');
            }
        }
    }

    void Emit(const State& state, char16_t ch) {
        RtfChar out;
        out.ch = ch;
        // An empty table entry (usually the first) stands for the automatic colour: black here.
        if (state.colour >= 0 && static_cast<std::size_t>(state.colour) < colours_.size()) {
            const Colour& colour = colours_[static_cast<std::size_t>(state.colour)];
            out.red = colour.red;
            out.green = colour.green;
            out.blue = colour.blue;
        }
        out.bold = state.bold;
        out.italic = state.italic;
        out.underline = state.underline;
        out.halfPoints = state.halfPoints;
        chars_.push_back(out);
    }

    const std::string& rtf_;
    std::size_t pos_ = 0;
    std::vector<Colour> colours_;
    // Collects red, green and blue until the semicolon stores them as an entry.
    Colour current_;
    std::vector<RtfChar> chars_;
};

}  // namespace

RtfDocument ReadRtf(const std::string& rtf) {
    return Reader(rtf).Read();
}

}  // namespace tarnwick::test
