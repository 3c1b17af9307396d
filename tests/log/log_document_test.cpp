#include <gtest/gtest.h>

#include "log/log_document.h"

namespace tarnwick {
namespace {

struct StyleCase {
    const char* name;
    LogEntry (*make)(std::u16string);
    bool bold;
    ColorRef colour;
    std::int32_t height;
};

TEST(LogEntryStyles, EachHelperSetsItsStyle) {
    const StyleCase cases[] = {
        {"PlainGreen", PlainGreen, false, kGreen, 200},
        {"PlainRed", PlainRed, false, kRed, 200},
        {"PlainYellow", PlainYellow, false, kYellow, 200},
        {"PlainWhite", PlainWhite, false, kWhite, 200},
        {"BoldGreen", BoldGreen, true, kGreen, 200},
        {"BoldCyan", BoldCyan, true, kCyan, 200},
        {"BoldRedLarge", BoldRedLarge, true, kRed, 300},
    };
    for (const StyleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const LogEntry entry = c.make(u"text\r\n");
        EXPECT_EQ(entry.text, u"text\r\n");
        EXPECT_EQ(entry.bold, c.bold);
        EXPECT_EQ(entry.colour, c.colour);
        EXPECT_EQ(entry.height, c.height);
        EXPECT_FALSE(entry.italic);
        EXPECT_FALSE(entry.underline);
    }
}

TEST(NoticeBanner, TenLinesExactly) {
    const std::u16string rule(64, u'=');
    struct Expected {
        std::u16string text;
        bool bold;
        ColorRef colour;
    };
    const Expected expected[] = {
        {rule + u"\r\n", false, 0x0000FF00},
        {u"NOTICE:\r\n", true, 0x000000FF},
        {u"(1)Must close the main test program.\r\n", false, 0x0000FFFF},
        {u"(2)After successes upgraded must close this app and re-plug USB cable.\r\n", false,
         0x0000FFFF},
        {u"(3)NO NOT re-upgrade firmware.\r\n", false, 0x0000FFFF},
        {u"(4)When the program prompts the need to enter the application mode,\r\n", false,
         0x0000FFFF},
        {u"   and the title bar tips is boot loader mode, and the software that re-plug\r\n", false,
         0x0000FFFF},
        {u"   USB cable suggested,in this case please re-plug in the USB device.\r\n", false,
         0x0000FFFF},
        {rule + u"\r\n", false, 0x0000FF00},
        {u"\r\n", true, 0x0014FFC8},
    };

    LogDocument log;
    log.Append(PlainGreen(u"old line\r\n"));
    log.Clear();
    ShowNoticeBanner(log);

    const std::vector<AppendOp> visible = log.Visible();
    ASSERT_EQ(visible.size(), std::size(expected));
    ASSERT_EQ(NoticeBannerLines().size(), std::size(expected));
    for (std::size_t i = 0; i < visible.size(); ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(visible[i].entry.text, expected[i].text);
        EXPECT_EQ(visible[i].entry.bold, expected[i].bold);
        EXPECT_EQ(visible[i].entry.colour, expected[i].colour);
        EXPECT_EQ(visible[i].entry.height, 200);
        EXPECT_FALSE(visible[i].entry.italic);
        EXPECT_FALSE(visible[i].entry.underline);
        EXPECT_EQ(visible[i].face, u"Arial");
        EXPECT_EQ(visible[i].entry, NoticeBannerLines()[i]);
    }
    // The banner makes no scroll or focus step of its own.
    EXPECT_EQ(log.Operations().size(), 2 + std::size(expected));
}

TEST(LogDocument, KeepsEveryOperationInOrder) {
    LogDocument log;
    log.Append(PlainGreen(u"a"));
    log.Scroll();
    log.Clear();
    log.ReleaseFocus();
    log.Append(BoldCyan(u"b"), u"Courier");

    const std::vector<LogOp> expected = {AppendOp{PlainGreen(u"a"), u"Arial"}, ScrollOp{},
                                         ClearOp{}, ReleaseFocusOp{},
                                         AppendOp{BoldCyan(u"b"), u"Courier"}};
    EXPECT_EQ(log.Operations(), expected);
}

TEST(LogDocument, VisibleAndTextShowOnlyWhatFollowsTheLastClear) {
    LogDocument log;
    EXPECT_TRUE(log.Visible().empty());
    EXPECT_EQ(log.Text(), u"");

    log.Append(PlainGreen(u"first\r\n"));
    log.Append(PlainGreen(u"Version: "));
    log.Append(BoldCyan(u"0.0.1.5\r\n"));
    EXPECT_EQ(log.Visible().size(), 3u);
    EXPECT_EQ(log.Text(), u"first\r\nVersion: 0.0.1.5\r\n");

    log.Clear();
    EXPECT_TRUE(log.Visible().empty());
    EXPECT_EQ(log.Text(), u"");

    log.Append(PlainYellow(u"second\r\n"));
    log.Scroll();
    log.Clear();
    log.Append(PlainRed(u"third\r\n"));
    log.ReleaseFocus();
    const std::vector<AppendOp> visible = log.Visible();
    ASSERT_EQ(visible.size(), 1u);
    EXPECT_EQ(visible[0].entry, PlainRed(u"third\r\n"));
    EXPECT_EQ(log.Text(), u"third\r\n");
}

}  // namespace
}  // namespace tarnwick
