// brelloq.exe, the Win32 window, as a user drives it (window_fixture.h): its description,
// the greeting, the status label, the fetch button, the list and the previews. The behaviours are
// the core's, tested there; here, that each control is there, reaches its handler and shows what
// the core gives it, when it should.

#include <algorithm>
#include <cwctype>
#include <filesystem>

#include <gtest/gtest.h>

#include "remote/remote_service.h"
#include "remote/window_fixture.h"

namespace brelloq::remote {
namespace {

std::wstring Lowered(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), towlower);
    return text;
}

TEST_F(WindowTest, Description) {
    EXPECT_EQ(Utf8(window_->Text(L"编辑框1")), Utf8(kSampleHomepage));
    wchar_t caption[64] = {};
    GetWindowTextW(W().Main(), caption, 64);
    EXPECT_EQ(std::wstring(caption), L"Brelloq");
    RECT outer{};
    GetWindowRect(W().Main(), &outer);
    EXPECT_EQ(outer.left, 50);
    EXPECT_EQ(outer.top, 50);
    EXPECT_EQ(outer.right - outer.left, 292) << "outer width, frame included";
    EXPECT_EQ(outer.bottom - outer.top, 472) << "outer height, frame included";
    EXPECT_EQ(GetMenu(W().Main()), nullptr) << "no menu bar";

    struct Control {
        const wchar_t* name;
        RECT place;  // left, top, right, bottom in the client area
        const wchar_t* windowClass;
    };
    const Control controls[] = {
        {L"编辑框1", {8, 8, 272, 32}, L"Edit"},
        {L"按钮1", {8, 34, 152, 58}, L"Button"},
        {L"透明标签1", {153, 34, 281, 58}, L"BrelloqTransparentLabel"},
        {L"超级列表框1", {8, 61, 276, 387}, L"SysListView32"},
        {L"播放器1", {8, 374, 276, 438}, L"BrelloqPlayerHost"},
    };
    for (const Control& control : controls) {
        SCOPED_TRACE(Utf8(control.name));
        ASSERT_NE(W().Control(control.name), nullptr);
        const RECT place = W().Place(control.name);
        EXPECT_EQ(place.left, control.place.left);
        EXPECT_EQ(place.top, control.place.top);
        EXPECT_EQ(place.right, control.place.right);
        EXPECT_EQ(place.bottom, control.place.bottom);
        wchar_t windowClass[64] = {};
        GetClassNameW(W().Control(control.name), windowClass, 64);
        EXPECT_EQ(std::wstring(windowClass), control.windowClass);
    }
    // The player lies over the list's last 13 pixels.
    EXPECT_EQ(ChildWindowFromPointEx(W().Main(), POINT{100, 380}, CWP_SKIPINVISIBLE),
              W().Control(L"播放器1"));

    EXPECT_EQ(Utf8(W().Text(L"按钮1")), Utf8(L"点击获取下载地址"));
    EXPECT_TRUE(W().Enabled(L"按钮1"));
    EXPECT_EQ(W().Text(L"透明标签1"), L"quennor.example");
    EXPECT_EQ(GetWindowLongPtrW(W().Control(L"透明标签1"), GWL_STYLE) & WS_TABSTOP, 0)
        << "the label takes no focus";

    const LONG_PTR listStyle = GetWindowLongPtrW(W().Control(L"超级列表框1"), GWL_STYLE);
    EXPECT_EQ(listStyle & LVS_TYPEMASK, LVS_REPORT);
    EXPECT_EQ(listStyle & LVS_SINGLESEL, 0) << "several rows can be selected";
    EXPECT_EQ(W().RowCount(), 0);
    const struct {
        const wchar_t* title;
        int width;
        int format;
    } columns[] = {{L"歌名（双击试听,右键选项）", 190, LVCFMT_LEFT},
                   {L"地址", 0, LVCFMT_LEFT},
                   {L"格式", 60, LVCFMT_RIGHT}};
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        const RunningWindow::ColumnInfo column = W().Column(index);
        EXPECT_EQ(Utf8(column.title), Utf8(columns[index].title));
        EXPECT_EQ(column.width, columns[index].width);
        EXPECT_EQ(column.format & LVCFMT_JUSTIFYMASK, columns[index].format);
    }
}

// What a screen reader speaks for each control: the name the program gives it, or the
// control's own text, which for the status label follows what it shows. Only where the
// system keeps such names: the window is not started elsewhere.
class ForScreenReaders : public WindowTest {
  protected:
    void SetUp() override {
        if (!AnnotatedNamesKept()) {
            GTEST_SKIP() << "this system keeps no names given to controls (Wine 8: "
                            "IAccPropServices::SetHwndPropStr answers E_NOTIMPL)";
        }
        WindowTest::SetUp();
    }
};

TEST_F(ForScreenReaders, EveryControlHasAName) {
    const struct {
        const wchar_t* control;
        const wchar_t* spoken;
    } names[] = {
        {L"编辑框1", L"歌手主页地址"},
        {L"按钮1", L"点击获取下载地址"},
        {L"透明标签1", L"quennor.example"},
        {L"超级列表框1", L"歌曲列表"},
        {L"播放器1", L"播放器"},
    };
    for (const auto& name : names) {
        EXPECT_EQ(Utf8(W().AccessibleName(name.control)), Utf8(name.spoken)) << Utf8(name.control);
    }
    W().SetText(L"编辑框1", L"https://changba.com/u/48151623");
    W().Click(L"按钮1");
    ASSERT_TRUE(WaitForText(L"透明标签1", L"输入的网址错误"));
    EXPECT_EQ(Utf8(W().AccessibleName(L"透明标签1")), Utf8(L"输入的网址错误"));
}

// The manifest windres linked in: Common Controls 6 and per-monitor DPI awareness.
TEST(WindowProgram, ManifestAsksForCommonControls6AndPerMonitorDpi) {
    HMODULE image = LoadLibraryExW(Program().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(image, nullptr);
    HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    ASSERT_NE(found, nullptr) << "no manifest";
    const std::string manifest(static_cast<const char*>(LockResource(LoadResource(image, found))),
                               SizeofResource(image, found));
    FreeLibrary(image);
    for (const char* wanted : {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                               ">PerMonitorV2", ">true/pm<"}) {
        EXPECT_NE(manifest.find(wanted), std::string::npos) << wanted;
    }
}

TEST_F(WindowTest, GreetingComesBeforeTheSampleRecording) {
    EXPECT_EQ(greeting_.title, L"quennor.example");
    EXPECT_EQ(greeting_.texts, std::vector<std::wstring>{L"Quennor论坛欢迎您！"});
    EXPECT_EQ(greeting_.buttons, 1) << "one OK button";
    EXPECT_EQ(Utf8(playerDuringGreeting_), "") << "the player waits for the greeting";
    std::wstring expected = Program();
    expected = expected.substr(0, expected.rfind(L'\\') + 1) + L"sample.mp3";
    EXPECT_EQ(Lowered(W().Text(L"播放器1")), Lowered(expected));
}

// Posted messages are taken in order: a fetch that ends in a visible result, posted after
// the mouse messages, shows that the window has taken them all.
TEST_F(WindowTest, StatusLabelOpensTheForumWhateverItShows) {
    const POINT inside{10, 10};
    const POINT outside{200, 10};
    W().PostMouse(L"透明标签1", WM_LBUTTONDOWN, inside, MK_LBUTTON);
    W().PostMouse(L"透明标签1", WM_LBUTTONUP, inside);
    // Not clicks: a release elsewhere, the right button.
    W().PostMouse(L"透明标签1", WM_LBUTTONDOWN, inside, MK_LBUTTON);
    W().PostMouse(L"透明标签1", WM_LBUTTONUP, outside);
    W().PostMouse(L"透明标签1", WM_RBUTTONDOWN, inside, MK_RBUTTON);
    W().PostMouse(L"透明标签1", WM_RBUTTONUP, inside);
    W().SetText(L"编辑框1", L"https://changba.com/u/48151623");
    W().Click(L"按钮1");
    WaitForText(L"透明标签1", L"输入的网址错误");
    W().PostMouse(L"透明标签1", WM_LBUTTONDOWN, inside, MK_LBUTTON);
    W().PostMouse(L"透明标签1", WM_LBUTTONUP, inside);
    W().SetText(L"编辑框1", L"http://changba.com/u/99999999");
    W().Click(L"按钮1");
    WaitForText(L"透明标签1", L"没有该用户");
    EXPECT_EQ(BrowserLog(), "https://quennor.example/\nhttps://quennor.example/\n");
    GUITHREADINFO focus{};
    focus.cbSize = sizeof focus;
    GetGUIThreadInfo(GetWindowThreadProcessId(W().Main(), nullptr), &focus);
    EXPECT_NE(focus.hwndFocus, W().Control(L"透明标签1")) << "the label takes no focus";
}

TEST_F(WindowTest, FetchFillsTheList) {
    W().SetText(L"编辑框1", kVideoSinger);
    W().Click(L"按钮1");
    // Busy, then ready with the whole list: the video singer's works 演员 (video), 后来,
    // 小幸运 (video), 平凡之路 (video), 光年之外, 起风了 (video).
    ASSERT_TRUE(WaitFor([&] { return !W().Enabled(L"按钮1"); })) << "the button never got busy";
    ASSERT_TRUE(WaitFor([&] { return W().RowCount() == 6 && W().Enabled(L"按钮1"); }));
    ASSERT_TRUE(WaitFor([&] { return !W().Cell(5, 2).empty(); }));
    EXPECT_EQ(Utf8(W().Text(L"按钮1")), Utf8(L"点击获取下载地址"));
    const std::wstring formats[] = {L"视频", L"音乐", L"视频", L"视频", L"音乐", L"视频"};
    for (int row = 0; row < 6; ++row) {
        SCOPED_TRACE(row);
        EXPECT_FALSE(W().Cell(row, 0).empty());
        EXPECT_EQ(W().Cell(row, 1), L"90005000" + std::to_wstring(row + 1));
        EXPECT_EQ(Utf8(W().Cell(row, 2)), Utf8(formats[row]));
    }
    Fetch(kSampleHomepage, 7);  // the list is emptied first
    EXPECT_EQ(Utf8(W().Cell(0, 0)), "晴天");
    EXPECT_EQ(Utf8(W().Cell(2, 0)), "夜曲 (Live)");
    EXPECT_EQ(Utf8(W().Cell(6, 2)), "音乐");
}

struct RefusedCase {
    const char* name;
    const wchar_t* address;
    const wchar_t* result;
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusedAddress : public WindowTest, public ::testing::WithParamInterface<RefusedCase> {};

// The result stands for a second, the list empty and the button ready, then the hint.
TEST_P(RefusedAddress, ShowsWhyForASecond) {
    Fetch(kSampleHomepage, 7);
    W().SetText(L"编辑框1", GetParam().address);
    W().Click(L"按钮1");
    const auto shown = WaitForText(L"透明标签1", GetParam().result);
    ASSERT_TRUE(shown);
    EXPECT_EQ(W().RowCount(), 0);
    EXPECT_TRUE(WaitFor([&] { return W().Enabled(L"按钮1"); }, 500ms)) << "ready during the wait";
    const auto hint = WaitForText(L"透明标签1", L"右键即可复制信息");
    ASSERT_TRUE(hint);
    EXPECT_GE(*hint - *shown, 800ms);
    EXPECT_LE(*hint - *shown, 2500ms);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedAddress,
    ::testing::Values(RefusedCase{"not_http", L"https://changba.com/u/48151623", L"输入的网址错误"},
                      RefusedCase{"no_such_user", L"http://changba.com/u/99999999", L"没有该用户"}),
    [](const auto& info) { return std::string(info.param.name); });

struct PreviewCase {
    const char* name;
    const wchar_t* singer;
    int rows;
    int row;
    const wchar_t* playerEnd;  // what the player's address ends with afterwards; "": empty
};

void PrintTo(const PreviewCase& c, std::ostream* out) {
    *out << c.name;
}

class Preview : public WindowTest, public ::testing::WithParamInterface<PreviewCase> {};

TEST_P(Preview, HandsThePlayerTheRecording) {
    const PreviewCase& c = GetParam();
    Fetch(c.singer, c.rows);
    const std::wstring sample = W().Text(L"播放器1");
    W().Select(c.row);
    DoubleClickRow(W(), c.row);
    EXPECT_TRUE(WaitFor([&] {
        const std::wstring address = W().Text(L"播放器1");
        return address != sample &&
               (*c.playerEnd == L'\0' ? address.empty() : EndsWith(address, c.playerEnd));
    })) << Utf8(W().Text(L"播放器1"));
    EXPECT_EQ(W().FindOwnWindow(L"#32770"), nullptr) << "no box for a recording";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Preview,
    ::testing::Values(PreviewCase{"a_recording", kSampleHomepage.c_str(), 7, 1,
                                  L"/media/900010002.mp3"},
                      // The last row has no work id (the list shows one id fewer than names):
                      // no address, and the empty address stops the player.
                      PreviewCase{"no_address_stops_the_player", kTrapSinger.c_str(), 11, 10, L""},
                      // Play pages that name a network share and a local file
                      // (with-sample-service): no address either, nothing opened.
                      PreviewCase{"a_share_plays_nothing", kTrapSinger.c_str(), 11, 1, L""},
                      PreviewCase{"a_file_plays_nothing", kTrapSinger.c_str(), 11, 2, L""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, PreviewOfAVideoShowsTheNoticeFirst) {
    Fetch(kSampleHomepage, 7);
    const std::wstring sample = W().Text(L"播放器1");
    W().Select(2);  // 夜曲 (Live), a video
    DoubleClickRow(W(), 2);
    HWND box = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (box = W().FindOwnWindow(L"#32770")) != nullptr; }));
    const RunningWindow::Box notice = W().ReadBox(box);
    EXPECT_EQ(notice.texts, std::vector<std::wstring>{L"暂时不支持视频"});
    EXPECT_EQ(notice.title, L"Brelloq") << "a box without a title has the program's name";
    EXPECT_EQ(notice.buttons, 1);
    EXPECT_EQ(W().Text(L"播放器1"), sample) << "the notice comes before the resolution";
    W().PressOk(box);
    EXPECT_TRUE(WaitFor([&] { return EndsWith(W().Text(L"播放器1"), L"/media/900010003.mp3"); }))
        << Utf8(W().Text(L"播放器1"));
}

// Windows without Media Player (N editions), as Wine stands for it: a copy of the program
// under a name of its own, for which Wine is told not to load wmp.dll. The window works all
// the same, and a preview goes nowhere.
class WithoutPlayer : public WindowTest {
  protected:
    static constexpr wchar_t kName[] = L"brelloq-without-player.exe";
    static constexpr wchar_t kApplication[] =
        L"Software\\Wine\\AppDefaults\\brelloq-without-player.exe";

    void SetUp() override {
        if (!UnderWine()) {
            GTEST_SKIP() << "Wine stands in for a Windows without Media Player";
        }
        folder_ = std::filesystem::temp_directory_path() /
                  ("brelloq-without-player-" + std::to_string(GetCurrentProcessId()));
        std::filesystem::create_directories(folder_);
        std::filesystem::copy_file(Program(), folder_ / kName);
        const std::wstring overrides = std::wstring(kApplication) + L"\\DllOverrides";
        RegSetKeyValueW(HKEY_CURRENT_USER, overrides.c_str(), L"wmp", REG_SZ, L"", sizeof(wchar_t));
        program_ = (folder_ / kName).wstring();
        withPlayer_ = false;
        WindowTest::SetUp();
    }
    void TearDown() override {
        WindowTest::TearDown();
        RegDeleteTreeW(HKEY_CURRENT_USER, kApplication);
        std::filesystem::remove_all(folder_);
    }

    std::filesystem::path folder_;
};

TEST_F(WithoutPlayer, TheWindowWorksAllTheSame) {
    EXPECT_EQ(greeting_.texts, std::vector<std::wstring>{L"Quennor论坛欢迎您！"});
    Fetch(kSampleHomepage, 7);
    EXPECT_EQ(W().Text(L"播放器1"), L"") << "no sample recording without the control";
    W().Select(1);
    DoubleClickRow(W(), 1);
    // With the control, the address is there within a few hundred milliseconds.
    EXPECT_FALSE(WaitFor([&] { return !W().Text(L"播放器1").empty(); }, 1500ms))
        << Utf8(W().Text(L"播放器1"));
    EXPECT_EQ(W().FindOwnWindow(L"#32770"), nullptr);
    W().SetText(L"编辑框1", L"https://changba.com/u/48151623");
    W().Click(L"按钮1");
    EXPECT_TRUE(WaitForText(L"透明标签1", L"输入的网址错误"));
}

}  // namespace
}  // namespace brelloq::remote
