// brelloq.exe, the Win32 window, as a user drives it (window_fixture.h): what goes through
// the clipboard (the copies, the pop-up menu's commands) and closing the window whatever it
// is doing. These tests take the clipboard: they run one at a time.

#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "remote/window_fixture.h"

namespace brelloq::remote {
namespace {

// One row of the Copy suite: the singer fetched and the rows that fetch must show, the row
// selected, the command run on it, and the label's two texts, result first and then final after
// the hold; name also becomes the test's name through the generator lambda below.
struct CopyCase {
    const char* name;
    const wchar_t* singer;
    int rows;
    int row;
    const wchar_t* command;
    const wchar_t* clipboardEnd;  // what the clipboard ends with afterwards
    const wchar_t* result;
    const wchar_t* final;
};

// gtest prints a failing parameter through this overload, so a failure shows the case's name
// rather than the struct's raw bytes.
void PrintTo(const CopyCase& c, std::ostream* out) {
    *out << c.name;
}

class Copy : public WindowTest, public ::testing::WithParamInterface<CopyCase> {};

// The result stands for two seconds, the window responsive meanwhile, then the final text.
TEST_P(Copy, CopiesAndReports) {
    const CopyCase& c = GetParam();
    Fetch(c.singer, c.rows);
    W().Select(c.row);
    // The clipboard holds known text before the command, so a case that must leave it alone can
    // say so by giving this same text as its clipboardEnd.
    SetClipboardText(L"what the user had");
    W().Command(c.command);
    const auto shown = WaitForText(L"透明标签1", c.result);
    ASSERT_TRUE(shown);
    const std::optional<std::wstring> clipboard = ClipboardText();
    ASSERT_TRUE(clipboard);
    EXPECT_TRUE(EndsWith(*clipboard, c.clipboardEnd)) << Utf8(*clipboard);
    // Writing and reading the edit box while the result stands shows the window still handles
    // messages during the two-second hold.
    W().SetText(L"编辑框1", L"typed during the wait");
    EXPECT_EQ(W().Text(L"编辑框1"), L"typed during the wait");
    const auto final = WaitForText(L"透明标签1", c.final);
    ASSERT_TRUE(final);
    // The bounds bracket the two-second hold: with the result seen at t and the final text at
    // t+2000ms, the gap passes; 1800ms allows for polling that saw the result late, 3500ms for a
    // slow machine.
    EXPECT_GE(*final - *shown, 1800ms);
    EXPECT_LE(*final - *shown, 3500ms);
}

// The second case selects row 5 of the trap singer's eleven rows and expects 歌名复制失败 with the
// clipboard unchanged; the fourth selects row 2, a video, and expects its clipboard unchanged and
// a different final text.
INSTANTIATE_TEST_SUITE_P(
    Cases, Copy,
    ::testing::Values(CopyCase{"a_name", kSampleHomepage.c_str(), 7, 0, L"复制歌名", L"晴天",
                               L"歌名复制成功", L"Quennor论坛"},
                      CopyCase{"an_empty_name_leaves_the_clipboard_alone", kTrapSinger.c_str(), 11,
                               5, L"复制歌名", L"what the user had", L"歌名复制失败",
                               L"Quennor论坛"},
                      CopyCase{"an_address", kSampleHomepage.c_str(), 7, 0, L"复制地址",
                               L"/media/900010001.mp3", L"地址复制成功", L"Quennor论坛"},
                      CopyCase{"a_video_copies_nothing", kSampleHomepage.c_str(), 7, 2, L"复制地址",
                               L"what the user had", L"暂时不支持视频", L"quennor.example"}),
    [](const auto& info) { return std::string(info.param.name); });

// The menu's commands chosen with the keyboard, as a user may: the first copies the name,
// the second the address.
TEST_F(WindowTest, RightClickOnARowShowsTheTwoCommands) {
    Fetch(kSampleHomepage, 7);
    const RECT rect = W().RowRect(1);
    // The centre of row 1's rectangle, so both the press and the release land on that row.
    const POINT onRow{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    const struct {
        int downs;
        const wchar_t* result;
        const wchar_t* clipboardEnd;
    } choices[] = {{1, L"歌名复制成功", L"稻香"}, {2, L"地址复制成功", L"/media/900010002.mp3"}};
    for (const auto& choice : choices) {
        SCOPED_TRACE(choice.downs);
        W().PostMouse(L"超级列表框1", WM_RBUTTONDOWN, onRow, MK_RBUTTON);
        W().PostMouse(L"超级列表框1", WM_RBUTTONUP, onRow);
        HWND menu = nullptr;
        // #32768 is the window class of a pop-up menu; the predicate stores the handle it finds so
        // the keys can be posted to it.
        ASSERT_TRUE(WaitFor([&] { return (menu = W().FindOwnWindow(L"#32768")) != nullptr; }));
        for (int down = 0; down < choice.downs; ++down) {
            PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
        }
        PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
        ASSERT_TRUE(WaitForText(L"透明标签1", choice.result));
        EXPECT_TRUE(EndsWith(ClipboardText().value_or(L""), choice.clipboardEnd))
            << Utf8(ClipboardText().value_or(L""));
    }
    // Below the rows: no menu. The refused address after it shows that the click was taken.
    const POINT belowRows{100, 250};
    W().PostMouse(L"超级列表框1", WM_RBUTTONDOWN, belowRows, MK_RBUTTON);
    W().PostMouse(L"超级列表框1", WM_RBUTTONUP, belowRows);
    W().SetText(L"编辑框1", L"https://changba.com/u/48151623");
    W().Click(L"按钮1");
    ASSERT_TRUE(WaitForText(L"透明标签1", L"输入的网址错误"));
    // Checked only once the error text shows, by which point the earlier right-click below the
    // rows has been handled.
    EXPECT_EQ(W().FindOwnWindow(L"#32768"), nullptr);
}

struct CloseCase {
    const char* name;
    // Each case puts the window into one busy state before it is closed; a std::function lets each
    // case be its own lambda.
    std::function<void(RunningWindow&)> begin;  // what runs when the window is closed
};

void PrintTo(const CloseCase& c, std::ostream* out) {
    *out << c.name;
}

class CloseDuring : public WindowTest, public ::testing::WithParamInterface<CloseCase> {};

// Requests are cancelled and waits interrupted: the process ends within a second, with 0.
TEST_P(CloseDuring, EndsTheProcessAtOnce) {
    GetParam().begin(W());
    const auto start = std::chrono::steady_clock::now();
    const std::optional<DWORD> code = W().CloseAndWait(1s);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(code, std::optional<DWORD>(0))
        << "after " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    // The RunningWindow is released here, after CloseAndWait has ended its process.
    window_.reset();
}

// Starts the program without the WindowTest fixture so that it can be closed while its first
// #32770 dialog is still open.
TEST(WindowClose, DuringTheGreetingEndsTheProcessAtOnce) {
    const std::filesystem::path log =
        std::filesystem::temp_directory_path() / "brelloq-browser-greeting.log";
    std::unique_ptr<RunningWindow> window = RunningWindow::Start(Program(), Arguments(log));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitFor([&] { return window->FindOwnWindow(L"#32770") != nullptr; }));
    EXPECT_EQ(window->CloseAndWait(1s), std::optional<DWORD>(0));
}

void FetchSample(RunningWindow& window) {
    window.SetText(L"编辑框1", kSampleHomepage);
    window.Click(L"按钮1");
    // Seven rows with row 6's third cell filled means the last row has arrived, so the list is
    // complete before the case acts on it.
    ASSERT_TRUE(WaitFor([&] { return window.RowCount() == 7 && !window.Cell(6, 2).empty(); }));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CloseDuring,
    ::testing::Values(CloseCase{"a_silent_fetch",
                                [](RunningWindow& window) {
                                    window.SetText(L"编辑框1", kSilentSinger);
                                    window.Click(L"按钮1");
                                    // A disabled 按钮1 is the sign the fetch has begun; the sleep
                                    // then gives its request time to go out before the close.
                                    ASSERT_TRUE(WaitFor([&] { return !window.Enabled(L"按钮1"); }));
                                    std::this_thread::sleep_for(200ms);  // the request is out
                                }},
                      CloseCase{"a_preview",
                                [](RunningWindow& window) {
                                    FetchSample(window);
                                    window.Select(1);
                                    // A double-click on the selected row starts the preview that
                                    // the close then interrupts.
                                    DoubleClickRow(window, 1);
                                }},
                      CloseCase{"a_name_copy",
                                [](RunningWindow& window) {
                                    FetchSample(window);
                                    window.Select(0);
                                    window.Command(L"复制歌名");
                                    // Waiting for 歌名复制成功 makes the close land inside the
                                    // two-second hold that Copy measures.
                                    ASSERT_TRUE(WaitFor([&] {
                                        return window.Text(L"透明标签1") == L"歌名复制成功";
                                    }));  // its two-second wait has begun
                                }},
                      CloseCase{"an_address_copy",
                                [](RunningWindow& window) {
                                    FetchSample(window);
                                    window.Select(0);
                                    // Nothing is waited for after 复制地址, so the close comes while
                                    // the copy may still be under way.
                                    window.Command(L"复制地址");
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brelloq::remote
