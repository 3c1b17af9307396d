// The name a log is saved under.
#include <gtest/gtest.h>

#include "dialog/dialog_rules.h"

namespace tarnwick::test {
namespace {

TEST(SaveNameTest, RtfIsAddedOnlyWhenTheNameHasNoExtension) {
    struct Case {
        const char* typed;
        const char* saved;
    };
    for (const Case& c : {
             Case{"/home/op/run", "/home/op/run.rtf"}, Case{"/home/op/run.rtf", "/home/op/run.rtf"},
                 Case{"/home/op/run.RTF", "/home/op/run.RTF"},
                 Case{"/home/op/run.txt", "/home/op/run.txt"},  // rich text still, under that name
                 Case{"/home/op/run.", "/home/op/run.rtf"},
                 Case{"/home/op/bench.2024/run", "/home/op/bench.2024/run.rtf"},  // a folder's dot
                 Case{"/home/op/.run", "/home/op/.run.rtf"},  // a hidden file's dot
                 Case{"run", "run.rtf"},
#if defined(_WIN32)
                 Case{"C:\\bench.2024\\run", "C:\\bench.2024\\run.rtf"},  // either slash
#endif
         }) {
        EXPECT_EQ(dialog::WithRtfExtension(c.typed), c.saved) << c.typed;
    }
}

}  // namespace
}  // namespace tarnwick::test
