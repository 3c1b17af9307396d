/*
 * Checks that DocumentHost keeps one ordered record of log operations and hands each to its
 * listener in that same order, even when two threads append at once. Progress goes to a second
 * callback and leaves no entry in the document. Close() is a cut-off: later log and progress calls
 * change nothing, while what was recorded before stays readable. Button states and focus requests
 * are kept apart from the log.
 */
#include "update/document_host.h"

#include <gtest/gtest.h>

#include <thread>
#include <variant>
#include <vector>

namespace tarnwick {
namespace {

TEST(DocumentHostTest, RecordsEveryOpAndHandsItToTheListenerInOrder) {
    std::vector<LogOp> heard;
    std::vector<std::pair<int, int>> progress;
    DocumentHost host([&heard](const LogOp& op) { heard.push_back(op); },
                      [&progress](int done, int total) { progress.emplace_back(done, total); });

    host.ClearLog();
    host.AppendLog(PlainYellow(u"one\r\n"), u"Arial");
    ScrollLogToEnd(host);
    host.ShowProgress(3, 161);

    // One ScrollLogToEnd call yields two operations, the scroll and then the release of the focus;
    // ShowProgress yields none.
    const std::vector<LogOp> expected{ClearOp{}, AppendOp{PlainYellow(u"one\r\n"), u"Arial"},
                                      ScrollOp{}, ReleaseFocusOp{}};
    EXPECT_EQ(host.Document().Operations(), expected);
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{3, 161}}));
}

// A run being stopped: what the worker reports after the stop began reaches neither the log nor
// the terminal, its verdict among them.
TEST(DocumentHostTest, NothingAfterCloseReachesTheLogOrTheListeners) {
    std::vector<LogOp> heard;
    int progressCalls = 0;
    DocumentHost host([&heard](const LogOp& op) { heard.push_back(op); },
                      [&progressCalls](int, int) { ++progressCalls; });
    host.AppendLog(PlainYellow(u"before\r\n"), u"Arial");

    host.Close();
    host.AppendLog(PlainGreen(u"Update your device OK\r\n"), u"Arial");
    host.ClearLog();
    ScrollLogToEnd(host);
    host.ShowProgress(1, 161);

    const std::vector<LogOp> expected{AppendOp{PlainYellow(u"before\r\n"), u"Arial"}};
    EXPECT_EQ(host.Document().Operations(), expected);
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(progressCalls, 0);
}

TEST(DocumentHostTest, KeepsButtonsAndFocusSteps) {
    DocumentHost host;
    EXPECT_TRUE(host.ButtonsEnabled());
    host.SetButtonsEnabled(false);
    EXPECT_FALSE(host.ButtonsEnabled());
    host.SetButtonsEnabled(true);
    host.FocusAfterRun();
    // The history holds only the two calls, not the enabled state the host starts with.
    EXPECT_EQ(host.ButtonHistory(), (std::vector<bool>{false, true}));
    EXPECT_EQ(host.FocusAfterRunCount(), 1);
}

// Two threads append 200 entries each. The vector has no lock of its own, so the host must run the
// listener for one entry at a time, in the order of recording.
TEST(DocumentHostTest, ListenerSeesTheDocumentsOrderUnderConcurrentWriters) {
    std::vector<LogOp> heard;
    // The listener needs the host that is still being constructed, so it goes through this
    // pointer, set before either thread starts.
    DocumentHost* self = nullptr;
    DocumentHost host([&heard, &self](const LogOp& op) {
        heard.push_back(op);
        (void)self->Document();  // reading back from the listener must not deadlock
    });
    self = &host;

    auto writer = [&host](char16_t tag) {
        for (int i = 0; i < 200; ++i) {
            host.AppendLog(PlainGreen(std::u16string(1, tag)), u"Arial");
        }
    };
    std::thread first(writer, u'a');
    std::thread second(writer, u'b');
    first.join();
    second.join();

    EXPECT_EQ(heard.size(), 400u);
    EXPECT_EQ(heard, host.Document().Operations());
}

}  // namespace
}  // namespace tarnwick
