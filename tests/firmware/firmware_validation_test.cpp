/*
 * Holds ValidateFirmwareText to its verdict and to the exact wording of its errors. The scripts
 * are put together from kBegin, kEnd and Page, which are well formed by themselves, so that a
 * rejected text differs from a good one in a chosen place. Accepted texts must leave the error
 * empty; rejected ones must give one message, with the line's number where there is a line to
 * name. A change of wording in the validator therefore has to be made in the table here too.
 */
#include <gtest/gtest.h>

#include <string>

#include "update/firmware_script.h"

namespace tarnwick {
namespace {

// Marker and 16 digits make 20, exactly the minimum that the too-short message gives for a begin
// line.
const std::string kBegin = "FF38" + std::string(16, '0');
const std::string kEnd = "FF3B" + std::string(16, '0');
// Builds 4 + 16 + 4 + 128 + 4 = 156 digits, with the page number in digits 20 to 23: Page(84)
// holds "0054". The head buffer has room for four digits and the NUL, so numbers above 0xFFFF
// would be cut short.
std::string Page(int number) {
    char head[5];
    std::snprintf(head, sizeof head, "%04X", number);
    return "FF39" + std::string(16, '0') + head + std::string(128, 'A') + "0000";
}

TEST(ValidateFirmwareText, AcceptsWellFormedScripts) {
    // The line of another kind is 20 digits long on purpose: a very short one would end the script
    // and be refused for that instead.
    const std::string good[] = {
        kBegin + "\r\n" + Page(84) + "\r\n" + kEnd + "\r\n",
        kBegin + "\n" + Page(84) + "\n" + Page(85) + "\n" + kEnd,   // LF only, no final line end
        kBegin + "\r\r\n\n" + Page(84) + "\r" + kEnd + "\r\n\r\n",  // blank lines, lone CR
        "ff38" + std::string(16, '0') + "\r\nff39" + std::string(16, 'a') + "0054" +
            std::string(132, 'a') + "\r\nff3b" + std::string(16, '0') + "\r\n",  // lower case
        // The pages at the ends of the image, and gaps between them.
        kBegin + "\r\n" + Page(84) + "\r\n" + Page(85) + "\r\n" + Page(243) + "\r\n" + Page(255) +
            "\r\n" + kEnd,
        // A line of another kind is passed over by the programming.
        kBegin + "\r\n" + Page(84) + "\r\n" + "0102" + std::string(16, '0') + "\r\n" + kEnd,
    };
    for (const std::string& text : good) {
        const ScriptCheck check = ValidateFirmwareText(text);
        EXPECT_TRUE(check.ok) << check.error;
        EXPECT_TRUE(check.error.empty());
    }
    // The built-in image has to pass the same rules as any other script.
    EXPECT_TRUE(ValidateFirmwareText(EmbeddedFirmwareScript()).ok);
}

TEST(ValidateFirmwareText, NamesTheLineAndWhatIsWrong) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::string b = kBegin + "\r\n";
    const std::string p = Page(84);
    const std::string e = kEnd + "\r\n";
    // Several rows sit right beside a limit. 155 digits fail as odd and 150 as too short, since
    // 152 are needed to reach the end of the data; the last four of Page lie beyond that. Page
    // 0x0154 has 84 as its low byte, so a check of that byte alone would let it through. Page 16
    // on the first page line is refused as foreign to the image, while 85, which belongs to it, is
    // refused for coming first. A repeated 84 shows that ascending means strictly.
    const Case cases[] = {
        {"", "the file is empty"},
        {"\r\n\r\n", "no page line"},
        {b, "no page line"},
        {b + p + "\r\n" + p.substr(0, 20) + "G" + p.substr(21) + "\r\n" + e,
         "line 3: character 'G' is not a hex digit"},
        {b + "\r\n" + p + " \r\n" + e, "line 3: character ' ' is not a hex digit"},
        {kBegin + "\n" + p + "\n" + kEnd + "\n" + std::string("FF3B\0", 5),
         "line 4: byte 0x00 is not a hex digit"},
        {kBegin + "\r" + p + "\r" + "FF\xC3\xA9", "line 3: byte 0xC3 is not a hex digit"},
        {b + p + "\t\r\n" + e, "line 2: byte 0x09 is not a hex digit"},
        {b + p + "\r\nFF39" + std::string(596, '0') + "\r\n" + e,
         "line 3: 600 hex digits, more than 510"},
        {b + p + "\r\n" + p.substr(0, 155) + "\r\n" + e, "line 3: odd number of hex digits (155)"},
        {b + p + "\r\n" + p.substr(0, 150) + "\r\n" + e,
         "line 3: 150 hex digits, too short for its kind (at least 152)"},
        {"FF38" + std::string(14, '0') + "\r\n" + p + "\r\n" + e,
         "line 1: 18 hex digits, too short for its kind (at least 20)"},
        {b + p + "\r\n0000\r\n\r\n" + p + "\r\n" + e,
         "line 3: 4 hex digits: the script would end here and the lines after it would never be "
         "sent"},
        // The structure: one begin line first, the pages, one end line last.
        {p + "\r\n" + e, "line 1: the script must start with a begin line (FF38)"},
        {"\r\n0000\r\n" + b + p + "\r\n" + e,
         "line 2: the script must start with a begin line (FF38)"},
        {b + p + "\r\n", "line 2: the script ends here without an end line (FF3B)"},
        {b + p + "\r\n" + Page(85) + "\r\n\r\n",
         "line 3: the script ends here without an end line (FF3B)"},
        {b + p + "\r\n0000\r\n",
         "line 3: 4 hex digits: the script would end here, without an end line (FF3B)"},
        {b + e + p + "\r\n", "line 2: end line before any page line"},
        {b + e + p + "\r\n" + e, "line 2: end line before any page line"},
        {b + p + "\r\n" + e + p + "\r\n" + e,
         "line 4: after the end line (line 3): nothing may follow it"},
        {b + p + "\r\n" + e + "\r\n" + e,
         "line 5: after the end line (line 3): nothing may follow it"},
        {b + p + "\r\n" + e + "0000\r\n",
         "line 4: after the end line (line 3): nothing may follow it"},
        {b + p + "\r\n" + b + p + "\r\n" + e, "line 3: a second begin line (the first is line 1)"},
        // Pages: only the image's own, ascending, each once, from page 84 on. Any other would
        // be written where no firmware belongs, or leave the device without its version.
        {b + Page(16) + "\r\n" + e,
         "line 2: page 16 (0x0010) is not one of the image's pages (84 to 243, and 255)"},
        {b + p + "\r\n" + Page(83) + "\r\n" + e,
         "line 3: page 83 (0x0053) is not one of the image's pages (84 to 243, and 255)"},
        {b + p + "\r\n" + Page(244) + "\r\n" + e,
         "line 3: page 244 (0x00F4) is not one of the image's pages (84 to 243, and 255)"},
        {b + p + "\r\n" + Page(254) + "\r\n" + e,
         "line 3: page 254 (0x00FE) is not one of the image's pages (84 to 243, and 255)"},
        {b + p + "\r\n" + Page(0x0154) + "\r\n" + e,
         "line 3: page 340 (0x0154) is not one of the image's pages (84 to 243, and 255)"},
        {b + Page(85) + "\r\n" + e,
         "line 2: page 85 (0x0055) is the first page: page 84, which carries the firmware "
         "version, must come first"},
        {b + Page(255) + "\r\n" + p + "\r\n" + e,
         "line 2: page 255 (0x00FF) is the first page: page 84, which carries the firmware "
         "version, must come first"},
        {b + p + "\r\n" + p + "\r\n" + e,
         "line 3: page 84 (0x0054) after page 84 (0x0054): pages must ascend, each one once"},
        {b + p + "\r\n" + Page(90) + "\r\n" + Page(86) + "\r\n" + e,
         "line 4: page 86 (0x0056) after page 90 (0x005A): pages must ascend, each one once"},
        {b + p + "\r\n" + Page(255) + "\r\n" + Page(243) + "\r\n" + e,
         "line 4: page 243 (0x00F3) after page 255 (0x00FF): pages must ascend, each one once"},
    };
    // The cases have no names, so the expected error is printed to tell which one was wrongly
    // accepted.
    for (const Case& c : cases) {
        const ScriptCheck check = ValidateFirmwareText(c.text);
        EXPECT_FALSE(check.ok) << c.error;
        // Equality, not a search for part of the text, also proves that the line number is right
        // and that no second complaint is added.
        EXPECT_EQ(check.error, c.error);
    }
}

}  // namespace
}  // namespace tarnwick
