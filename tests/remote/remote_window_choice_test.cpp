// brelloq.exe, choosing rows as a user does (window_fixture.h): several rows selected with
// the mouse and the keys, the menu on a selection, the list sorted by its header in the
// user's language, typing to find a row, and the actions staying with the row the user
// sees. The user's locale is Chinese (zh-CN): scripts/test-windows starts these tests with
// LC_ALL=zh_CN.UTF-8, from which Wine takes it; on Windows, the user's own. They use the
// clipboard.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "remote/window_fixture.h"

namespace brelloq::remote {
namespace {

const std::wstring kMixedSinger = L"http://changba.com/u/20000011";  // 8 works
// The mixed singer's names in the service's order (tests/fixtures/singers/README.md).
const std::vector<std::wstring> kMixedNames = {L"晴天", L"Yesterday", L"爱情转移", L"apple",
                                               L"稻香", L"Banana",    L"七里香",   L"阿刁"};
const std::vector<std::wstring> kSampleNames = {L"晴天",   L"稻香",     L"夜曲 (Live)", L"青花瓷",
                                                L"七里香", L"告白气球", L"说好不哭"};

std::string Joined(const std::vector<std::wstring>& names) {
    std::string joined;
    for (const auto& name : names) {
        joined += (joined.empty() ? "" : " | ") + Utf8(name);
    }
    return joined;
}

class Choosing : public WindowTest {
  protected:
    void SetUp() override {
        wchar_t locale[LOCALE_NAME_MAX_LENGTH] = {};
        GetUserDefaultLocaleName(locale, LOCALE_NAME_MAX_LENGTH);
        if (std::wstring(locale) != L"zh-CN") {
            GTEST_SKIP() << "the user's locale is " << Utf8(locale)
                         << ", not zh-CN (under Wine: LC_ALL=zh_CN.UTF-8)";
        }
        withPlayer_ = false;  // the sample recording is no concern here
        WindowTest::SetUp();
    }

    // The names in the order the list shows them.
    std::vector<std::wstring> Shown() {
        std::vector<std::wstring> names;
        for (int position = 0; position < W().RowCount(); ++position) {
            names.push_back(W().Cell(position, 0));
        }
        return names;
    }
    std::vector<std::wstring> SelectedNames() {
        std::vector<std::wstring> names;
        for (const int position : W().SelectedPositions()) {
            names.push_back(W().Cell(position, 0));
        }
        return names;
    }
    // Opens the menu on the row at `position` with a right-click; its window, or null.
    HWND MenuOn(int position) {
        W().RightClickRow(position);
        HWND menu = nullptr;
        WaitFor([&] { return (menu = W().FindOwnWindow(L"#32768")) != nullptr; });
        return menu;
    }
    // Chooses the menu's command at `downs` presses of Down, and waits for the menu to go.
    void ChooseInMenu(HWND menu, int downs) {
        for (int down = 0; down < downs; ++down) {
            PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
        }
        PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
        EXPECT_TRUE(WaitFor([&] { return W().FindOwnWindow(L"#32768") == nullptr; }));
    }
};

TEST_F(Choosing, SeveralRowsAreSelected) {
    Fetch(kSampleHomepage, 7);
    const std::vector<std::wstring>& n = kSampleNames;
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::wstring> selected;
    };
    const Step steps[] = {
        {"a plain click selects one row", [&] { W().ClickRow(1); }, {n[1]}},
        {"Shift+click selects a range", [&] { W().ClickRow(3, MK_SHIFT); }, {n[1], n[2], n[3]}},
        {"Ctrl+click adds a row", [&] { W().ClickRow(5, MK_CONTROL); }, {n[1], n[2], n[3], n[5]}},
        {"Ctrl+click takes one away", [&] { W().ClickRow(2, MK_CONTROL); }, {n[1], n[3], n[5]}},
        {"Ctrl+A selects every row",
         [&] {
             EXPECT_TRUE(W().Type({VK_CONTROL, 'A'}));
         },
         n},
        {"a plain click selects one row again", [&] { W().ClickRow(4); }, {n[4]}},
        {"Shift+Down extends",
         [&] {
             EXPECT_TRUE(W().Type({VK_SHIFT, VK_DOWN}));
         },
         {n[4], n[5]}},
        {"and again",
         [&] {
             EXPECT_TRUE(W().Type({VK_SHIFT, VK_DOWN}));
         },
         {n[4], n[5], n[6]}},
        {"Shift+Up takes the last back",
         [&] {
             EXPECT_TRUE(W().Type({VK_SHIFT, VK_UP}));
         },
         {n[4], n[5]}},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_TRUE(WaitFor([&] { return SelectedNames() == step.selected; }, 5s))
            << step.what << ": " << Joined(SelectedNames());
    }
}

// A right-click inside the selection keeps it, and the saving command counts it; the copy
// is the row under the pointer's. Outside it, that row alone.
TEST_F(Choosing, TheMenuKeepsASelectionRightClickedInside) {
    Fetch(kSampleHomepage, 7);
    W().ClickRow(1);
    W().ClickRow(3, MK_CONTROL);
    W().ClickRow(4, MK_CONTROL);
    ASSERT_TRUE(WaitFor([&] { return W().SelectedPositions() == std::vector<int>{1, 3, 4}; }));

    HWND menu = MenuOn(3);
    ASSERT_NE(menu, nullptr);
    const std::vector<std::wstring> captions = W().MenuCaptions(menu);
    if (captions.empty()) {
        std::cout << "[   NOTE   ] this system lends no process another's menu to read\n";
    } else {
        EXPECT_EQ(Joined(captions),
                  Joined({L"复制歌名", L"复制地址", L"—", L"下载所选 3 首…", L"全部下载…"}));
    }
    EXPECT_EQ(W().SelectedPositions(), (std::vector<int>{1, 3, 4}));
    ChooseInMenu(menu, 1);  // 复制歌名
    EXPECT_TRUE(WaitFor([] { return ClipboardText() == std::optional<std::wstring>(L"青花瓷"); }))
        << Utf8(ClipboardText().value_or(L""));

    menu = MenuOn(0);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(W().SelectedPositions(), std::vector<int>{0});
    if (const auto alone = W().MenuCaptions(menu); !alone.empty()) {
        EXPECT_EQ(Utf8(alone[3]), Utf8(L"下载这首…"));
    }
    ChooseInMenu(menu, 1);
    EXPECT_TRUE(WaitFor([] { return ClipboardText() == std::optional<std::wstring>(L"晴天"); }))
        << Utf8(ClipboardText().value_or(L""));
}

// Windows' Chinese collation: pinyin, not code points (七 晴 爱 稻 阿), the Latin names first
// with letter case ignored.
TEST_F(Choosing, TheHeaderSortsInTheUsersLanguage) {
    Fetch(kMixedSinger, 8);
    EXPECT_EQ(Joined(Shown()), Joined(kMixedNames));
    const std::vector<std::wstring> byName = {L"apple",    L"Banana", L"Yesterday", L"阿刁",
                                              L"爱情转移", L"稻香",   L"七里香",    L"晴天"};
    const std::vector<std::wstring> byFormat = {L"晴天",   L"爱情转移",  L"apple", L"Banana",
                                                L"七里香", L"Yesterday", L"稻香",  L"阿刁"};
    const auto reversed = [](std::vector<std::wstring> names) {
        std::reverse(names.begin(), names.end());
        return names;
    };
    struct Step {
        int column;
        std::vector<std::wstring> shown;
        int nameMark;
        int formatMark;
    };
    const Step steps[] = {
        {0, byName, HDF_SORTUP, 0},
        {0, reversed(byName), HDF_SORTDOWN, 0},
        {0, kMixedNames, 0, 0},
        {2, byFormat, 0, HDF_SORTUP},
        {2, reversed(byFormat), 0, HDF_SORTDOWN},
        {0, byName, HDF_SORTUP, 0},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        W().ClickHeader(step.column);
        EXPECT_TRUE(WaitFor([&] { return Shown() == step.shown; }, 5s))
            << "step " << i << ": " << Joined(Shown());
        EXPECT_EQ(W().SortMark(0), step.nameMark) << "step " << i;
        EXPECT_EQ(W().SortMark(2), step.formatMark) << "step " << i;
        EXPECT_EQ(W().SortMark(1), 0) << "step " << i;
        EXPECT_EQ(W().Column(1).width, 0) << "the work id stays hidden";
    }
}

// After a sort, a double-click plays, and the copy copies, the row the user sees there.
TEST_F(Choosing, ActionsFollowTheRowTheUserSees) {
    Fetch(kMixedSinger, 8);
    W().ClickRow(3);  // apple, in the service's order
    W().ClickHeader(0);
    ASSERT_TRUE(WaitFor([&] { return !Shown().empty() && Shown()[6] == L"七里香"; }));
    EXPECT_EQ(Utf8(SelectedNames().empty() ? L"" : SelectedNames()[0]), "apple")
        << "the selection went with its row";

    W().ClickRow(6);
    DoubleClickRow(W(), 6);
    EXPECT_TRUE(WaitFor([&] { return EndsWith(W().Text(L"播放器1"), L"/media/900030007.mp3"); }))
        << Utf8(W().Text(L"播放器1"));

    HWND menu = MenuOn(1);  // Banana
    ASSERT_NE(menu, nullptr);
    ChooseInMenu(menu, 2);  // 复制地址
    EXPECT_TRUE(WaitFor([] {
        return EndsWith(ClipboardText().value_or(L""), L"/media/900030006.mp3");
    })) << Utf8(ClipboardText().value_or(L""));
}

// A new fetch shows the service's order; while one runs, the header is no button.
TEST_F(Choosing, TheHeaderDoesNothingDuringAFetch) {
    Fetch(kMixedSinger, 8);
    W().ClickHeader(0);
    ASSERT_TRUE(WaitFor([&] { return W().SortMark(0) == HDF_SORTUP; }));
    Fetch(kSampleHomepage, 7);
    EXPECT_EQ(Joined(Shown()), Joined(kSampleNames));
    EXPECT_EQ(W().SortMark(0), 0);
    EXPECT_TRUE(WaitFor([&] { return W().HeaderButtons(); }));

    W().SetText(L"编辑框1", kSilentSinger);  // its homepage never answers: the fetch runs on
    W().Click(L"按钮1");
    ASSERT_TRUE(WaitFor([&] { return W().RowCount() == 0 && !W().HeaderButtons(); }));
    W().ClickHeader(0);
    W().SetText(L"编辑框1", L"https://changba.com/u/48151623");  // kept for after the fetch
    EXPECT_FALSE(WaitFor([&] { return W().SortMark(0) != 0; }, 500ms));
}

struct TypingCase {
    const char* name;
    const wchar_t* typed;
    const wchar_t* found;
};

void PrintTo(const TypingCase& c, std::ostream* out) {
    *out << c.name;
}

class Typing : public Choosing, public ::testing::WithParamInterface<TypingCase> {};

// From Yesterday, typing moves to the next row whose name begins so.
TEST_P(Typing, FindsARow) {
    Fetch(kMixedSinger, 8);
    W().ClickRow(1);
    ASSERT_TRUE(WaitFor([&] { return W().SelectedPositions() == std::vector<int>{1}; }));
    for (const wchar_t* c = GetParam().typed; *c != L'\0'; ++c) {
        W().PostCharacter(*c);
    }
    EXPECT_TRUE(
        WaitFor([&] { return SelectedNames() == std::vector<std::wstring>{GetParam().found}; }, 5s))
        << Joined(SelectedNames());
}

// A capital letter is typed with Shift held: the list moves to the row that begins so, alone,
// as for a small letter, and never selects the rows between.
TEST_F(Choosing, TypingACapitalLetterFindsTheRowAlone) {
    Fetch(kMixedSinger, 8);
    W().ClickRow(5);  // Banana
    ASSERT_TRUE(WaitFor([&] { return W().SelectedPositions() == std::vector<int>{5}; }));
    ASSERT_TRUE(W().Type({VK_SHIFT, 'Y'}));
    EXPECT_TRUE(
        WaitFor([&] { return SelectedNames() == std::vector<std::wstring>{L"Yesterday"}; }, 5s))
        << Joined(SelectedNames());
}

INSTANTIATE_TEST_SUITE_P(Cases, Typing,
                         ::testing::Values(TypingCase{"a_chinese_character", L"七", L"七里香"},
                                           TypingCase{"two_chinese_characters", L"爱情",
                                                      L"爱情转移"},
                                           TypingCase{"letters_case_ignored", L"ba", L"Banana"},
                                           TypingCase{"the_next_that_begins_so", L"晴", L"晴天"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brelloq::remote
