// The log for paper: the pane's colours, chosen for black, darkened to read on white.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "log/writers.h"

namespace tarnwick {
namespace {

double Linear(unsigned value) {
    const double v = value / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double ContrastOnWhite(ColorRef colour) {
    const double luminance = 0.2126 * Linear(colour & 0xFF) +
                             0.7152 * Linear((colour >> 8) & 0xFF) +
                             0.0722 * Linear((colour >> 16) & 0xFF);
    return 1.05 / (luminance + 0.05);
}

TEST(PrintColour, EveryLogColourReadsOnWhiteInItsOwnHue) {
    struct Case {
        const char* name;
        ColorRef shown;
    };
    for (const Case& c : {Case{"green", kGreen}, Case{"yellow", kYellow}, Case{"red", kRed},
                          Case{"cyan", kCyan}, Case{"pale yellow-green", kPaleYellowGreen}}) {
        SCOPED_TRACE(c.name);
        const ColorRef printed = PrintColour(c.shown);
        EXPECT_GE(ContrastOnWhite(printed), 4.5);
        // The same hue: each channel the same share of the original, within rounding.
        for (int shift : {0, 8, 16}) {
            const unsigned was = (c.shown >> shift) & 0xFF;
            const unsigned now = (printed >> shift) & 0xFF;
            EXPECT_LE(now, was);
            EXPECT_EQ(was == 0, now == 0);
        }
        // Not darker than it needs to be: a shade lighter would not read.
        EXPECT_LT(ContrastOnWhite(printed), 5.0);
    }
    // White and greys print black; what reads already keeps its colour.
    EXPECT_EQ(PrintColour(kWhite), 0u);
    EXPECT_EQ(PrintColour(0x00C0C0C0), 0u);
    EXPECT_EQ(PrintColour(0x00800000), 0x00800000u);
}

TEST(RtfForPrinting, RewritesTheColourTableOnly) {
    const std::vector<AppendOp> appends = {
        {PlainGreen(u"Connected\r\n"), u"Arial"},
        {PlainYellow(u"\\red255 is not a colour here\r\n"), u"Arial"},
        {PlainWhite(u"Please re-plug your USB cable.\r\n"), u"Arial"},
    };
    const std::string shown = ToRtf(appends);
    const std::string printed = RtfForPrinting(shown);

    const auto table = [](const std::string& rtf) {
        const std::size_t start = rtf.find("{\\colortbl");
        return rtf.substr(start, rtf.find('}', start) - start + 1);
    };
    const auto entry = [](ColorRef c) {
        return "\\red" + std::to_string(c & 0xFF) + "\\green" + std::to_string((c >> 8) & 0xFF) +
               "\\blue" + std::to_string((c >> 16) & 0xFF) + ";";
    };
    EXPECT_EQ(table(printed), "{\\colortbl ;" + entry(PrintColour(kGreen)) +
                                  entry(PrintColour(kYellow)) + entry(PrintColour(kWhite)) + "}");
    // Everything outside the table is the pane's own.
    EXPECT_EQ(printed.substr(0, printed.find("{\\colortbl")),
              shown.substr(0, shown.find("{\\colortbl")));
    EXPECT_EQ(printed.substr(printed.find('}', printed.find("{\\colortbl"))),
              shown.substr(shown.find('}', shown.find("{\\colortbl"))));
}

TEST(RtfForPrinting, TakesTheControlsOwnRtfAndLeavesOddInputAlone) {
    // As the Windows rich-edit control streams it: spaces, an auto colour, a final entry.
    const std::string control =
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\r\n{\\colortbl ;\\red255\\green255\\blue0;"
        "\\red0\\green0\\blue0;}\r\n\\cf1 Get ready\\par}";
    const std::string printed = RtfForPrinting(control);
    EXPECT_NE(printed.find("{\\colortbl ;\\red" + std::to_string(PrintColour(kYellow) & 0xFF)),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("\\red0\\green0\\blue0;}\r\n\\cf1 Get ready\\par}"), std::string::npos);
    for (const std::string& odd :
         {std::string(), std::string("plain text"), std::string("{\\rtf1 {\\colortbl ;\\red1"),
          std::string("{\\rtf1 no table}")}) {
        EXPECT_EQ(RtfForPrinting(odd), odd);
    }
}

}  // namespace
}  // namespace tarnwick
