#include <gtest/gtest.h>

#include <string>

#include "update/firmware_script.h"

namespace tarnwick {
namespace {

const std::string kBegin = "FF38" + std::string(16, '0');
const std::string kEnd = "FF3B" + std::string(16, '0');
std::string Page(int number) {
    char head[5];
    std::snprintf(head, sizeof head, "%04X", number);
    return "FF39" + std::string(16, '0') + head + std::string(128, 'A') + "0000";
}

TEST(ValidateFirmwareText, AcceptsWellFormedScripts) {
    const std::string good[] = {
        kBegin + "\r\n" + Page(84) + "\r\n" + kEnd + "\r\n",
        Page(84) + "\n" + Page(85),                      // LF only, no final line end
        kBegin + "\r\r\n\n" + Page(84) + "\r" + kEnd,    // blank lines, lone CR
        Page(84) + "\r\nff39" + std::string(152, 'a') + "\r\n",  // lower case
        kBegin + "\r\n" + Page(84) + "\r\n" + kEnd + "\r\n0000\r\n",  // short last line
    };
    for (const std::string& text : good) {
        const ScriptCheck check = ValidateFirmwareText(text);
        EXPECT_TRUE(check.ok) << check.error;
        EXPECT_TRUE(check.error.empty());
    }
    EXPECT_TRUE(ValidateFirmwareText(EmbeddedFirmwareScript()).ok);
}

TEST(ValidateFirmwareText, NamesTheLineAndWhatIsWrong) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::string p = Page(84);
    const Case cases[] = {
        {"", "the file is empty"},
        {"\r\n\r\n", "no page line"},
        {kBegin + "\r\n" + kEnd + "\r\n", "no page line"},
        {kBegin + "\r\n" + p + "\r\n" + p.substr(0, 20) + "G" + p.substr(21) + "\r\n",
         "line 3: character 'G' is not a hex digit"},
        {kBegin + "\r\n\r\n" + p + " \r\n", "line 3: character ' ' is not a hex digit"},
        {kBegin + "\n" + p + "\n" + kEnd + "\n" + std::string("FF3B\0", 5),
         "line 4: byte 0x00 is not a hex digit"},
        {kBegin + "\r" + p + "\r" + "FF\xC3\xA9", "line 3: byte 0xC3 is not a hex digit"},
        {kBegin + "\r\n" + p + "\t\r\n", "line 2: byte 0x09 is not a hex digit"},
        {p + "\r\nFF39" + std::string(596, '0') + "\r\n", "line 2: 600 hex digits, more than 510"},
        {p + "\r\n" + p.substr(0, 155) + "\r\n", "line 2: odd number of hex digits (155)"},
        {p + "\r\n" + p.substr(0, 150) + "\r\n",
         "line 2: 150 hex digits, too short for its kind (at least 152)"},
        {"FF38" + std::string(14, '0') + "\r\n" + p + "\r\n",
         "line 1: 18 hex digits, too short for its kind (at least 20)"},
        {kBegin + "\r\n" + p + "\r\n0000\r\n\r\n" + p + "\r\n" + kEnd + "\r\n",
         "line 3: 4 hex digits: the script would end here and the lines after it would never be "
         "sent"},
    };
    for (const Case& c : cases) {
        const ScriptCheck check = ValidateFirmwareText(c.text);
        EXPECT_FALSE(check.ok);
        EXPECT_EQ(check.error, c.error);
    }
}

}  // namespace
}  // namespace tarnwick
