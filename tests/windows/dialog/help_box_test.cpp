// The box that answers --help, and a command line the program cannot take: the option lines'
// descriptions begin at one column, on screen.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "app/win32/tarnwick_app.h"
#include "tests/windows/dialog/window_answerer.h"

namespace tarnwick::test {
namespace {

struct BoxLook {
    std::wstring text;
    std::vector<LONG> columns;  // where each option line's description begins, in pixels
    bool whole = false;         // the text fits its control
};

// The index where a line of the option list begins its description: after the option's name and
// the spaces behind it, or after the indent of a description continued from the line before.
std::size_t DescriptionStart(const std::wstring& line) {
    if (line.starts_with(L"  -")) {
        const std::size_t gap = line.find(L"  ", 2);
        return gap == std::wstring::npos ? gap : line.find_first_not_of(L' ', gap);
    }
    if (line.starts_with(L"    ")) {
        return line.find_first_not_of(L' ');
    }
    return std::wstring::npos;
}

HWND ChildShowing(HWND box, const std::wstring& part) {
    struct Search {
        const std::wstring& part;
        HWND found = nullptr;
    } search{part};
    EnumChildWindows(
        box,
        [](HWND child, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            if (WindowText(child).find(s->part) != std::wstring::npos) {
                s->found = child;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Measures the text as the box's control draws it, in the control's own font.
BoxLook Look(HWND box) {
    BoxLook look;
    HWND text = ChildShowing(box, L"--settings");
    if (text == nullptr) {
        return look;
    }
    look.text = WindowText(text);
    HDC dc = GetDC(text);
    HGDIOBJ previous =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(text, WM_GETFONT, 0, 0)));
    std::size_t from = 0;
    while (from < look.text.size()) {
        std::size_t to = look.text.find(L'\n', from);
        to = to == std::wstring::npos ? look.text.size() : to;
        std::wstring line = look.text.substr(from, to - from);
        if (line.ends_with(L'\r')) {
            line.pop_back();
        }
        if (const std::size_t start = DescriptionStart(line); start != std::wstring::npos) {
            SIZE before{};
            GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(start), &before);
            look.columns.push_back(before.cx);
        }
        from = to + 1;
    }
    RECT needed{};
    DrawTextW(dc, look.text.c_str(), static_cast<int>(look.text.size()), &needed,
              DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
    RECT client{};
    GetClientRect(text, &client);
    look.whole = needed.right <= client.right && needed.bottom <= client.bottom;
    SelectObject(dc, previous);
    ReleaseDC(text, dc);
    return look;
}

struct HelpCase {
    const char* argument;
    int status;
    const wchar_t* firstLine;
};

class HelpBoxTest : public ::testing::TestWithParam<HelpCase> {};

TEST_P(HelpBoxTest, DescriptionsBeginAtOneColumn) {
    const HelpCase& c = GetParam();
    WindowAnswerer answerer;
    BoxLook look;
    answerer.LookAt(L"Tarnwick", [&look](HWND box) { look = Look(box); });
    win32::CTarnwickApp app(GetModuleHandleW(nullptr));
    EXPECT_EQ(app.Run({"tarnwick", c.argument}), c.status);
    ASSERT_EQ(answerer.Pending(), 0u);

    EXPECT_TRUE(look.text.starts_with(c.firstLine)) << "shows: " << look.text.substr(0, 60);
    // --simulate and its second line, --help, --version, --settings, --firmware and its second
    // line, --trace and its second line, --virtual-time.
    ASSERT_EQ(look.columns.size(), 10u);
    for (std::size_t i = 1; i < look.columns.size(); ++i) {
        EXPECT_EQ(look.columns[i], look.columns[0]) << "option line " << i;
    }
    EXPECT_TRUE(look.whole);
}

INSTANTIATE_TEST_SUITE_P(HelpAndError, HelpBoxTest,
                         ::testing::Values(HelpCase{"--help", 0, L"Usage: tarnwick [options]"},
                                           HelpCase{"--colour", 2, L"Unknown option 'colour'."}),
                         [](const ::testing::TestParamInfo<HelpCase>& info) {
                             return info.param.status == 0 ? std::string("Help")
                                                           : std::string("UnknownOption");
                         });

}  // namespace
}  // namespace tarnwick::test
