// brelloq.exe at the display scales Windows offers, 100 % to 200 % (96 to 192 DPI), as a
// user at each drives it (window_fixture.h): every place and size times DPI / 96, the fonts
// made for the DPI, and the keyboard: Tab between the controls, the fetch button from the
// keyboard, the row menu from Shift+F10 and from the menu key beside the selected row, its
// commands, Enter previewing a row. Wine's DPI is set before the program starts
// (HKCU\Control Panel\Desktop\LogPixels, which every Wine process reads at its start), so
// these tests run alone (RUN_SERIAL), and put the DPI back after each.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "remote/window_fixture.h"

namespace brelloq::remote {
namespace {

constexpr wchar_t kDesktopKey[] = L"Control Panel\\Desktop";
constexpr wchar_t kLogPixels[] = L"LogPixels";

// The window's places at 100 %: its outer rectangle on the screen, and each control's in
// the client area (left, top, right, bottom), as at 96 DPI (remote_window_test.cpp).
constexpr RECT kOuter{50, 50, 342, 522};
const struct {
    const wchar_t* name;
    RECT place;
} kControls[] = {
    {L"编辑框1", {8, 8, 272, 32}},      {L"按钮1", {8, 34, 152, 58}},
    {L"透明标签1", {153, 34, 281, 58}}, {L"超级列表框1", {8, 61, 276, 387}},
    {L"播放器1", {8, 374, 276, 438}},
};
constexpr int kColumnWidths[] = {190, 0, 60};

int Scaled(int pixels, UINT dpi) {
    return static_cast<int>(std::lround(pixels * static_cast<double>(dpi) / 96.0));
}

RECT Scaled(const RECT& rect, UINT dpi) {
    return {Scaled(rect.left, dpi), Scaled(rect.top, dpi), Scaled(rect.right, dpi),
            Scaled(rect.bottom, dpi)};
}

std::string Describe(const RECT& rect) {
    return std::to_string(rect.left) + "," + std::to_string(rect.top) + " " +
           std::to_string(rect.right - rect.left) + "x" + std::to_string(rect.bottom - rect.top);
}

// Every edge within `tolerance` pixels.
void ExpectNear(const RECT& actual, const RECT& expected, int tolerance, const std::string& what) {
    const int farthest = std::max(
        {std::abs(actual.left - expected.left), std::abs(actual.top - expected.top),
         std::abs(actual.right - expected.right), std::abs(actual.bottom - expected.bottom)});
    EXPECT_LE(farthest, tolerance)
        << what << " at " << Describe(actual) << ", expected " << Describe(expected);
}

// The width of `text` in the system's message font for `dpi`, as Windows draws it.
int TextWidth(std::wstring_view text, UINT dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi);
    HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
    HDC dc = CreateCompatibleDC(nullptr);
    const HGDIOBJ previous = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
    SelectObject(dc, previous);
    DeleteDC(dc);
    DeleteObject(font);
    return size.cx;
}

// The places and sizes of the window and its controls, the list's columns, and the address
// box's text: all of them for `dpi`. At 96 DPI exactly as written, elsewhere within 2
// pixels of the written ones times DPI / 96.
void ExpectLaidOutFor(RunningWindow& window, UINT dpi) {
    const int tolerance = dpi == 96 ? 0 : 2;
    RECT outer{};
    GetWindowRect(window.Main(), &outer);
    ExpectNear(outer, Scaled(kOuter, dpi), tolerance, "the window");
    for (const auto& control : kControls) {
        ExpectNear(window.Place(control.name), Scaled(control.place, dpi), tolerance,
                   Utf8(control.name));
    }
    for (int column = 0; column < 3; ++column) {
        EXPECT_NEAR(window.Column(column).width, Scaled(kColumnWidths[column], dpi), tolerance)
            << "column " << column;
    }

    // The sample homepage fits its box: with the caret at its end the box has not scrolled,
    // and it is drawn in the message font made for this DPI.
    const std::wstring address = window.Text(L"编辑框1");
    const std::vector<int> lefts = window.CharacterLefts(L"编辑框1");
    ASSERT_EQ(lefts.size(), address.size());
    RECT box{};
    GetClientRect(window.Control(L"编辑框1"), &box);
    const int width = TextWidth(address, dpi);
    EXPECT_GE(lefts.front(), 0) << "the address box scrolled: its text does not fit";
    EXPECT_LE(lefts.front() + width, box.right) << "the address is cut off";
    EXPECT_NEAR(lefts.back() - lefts.front(),
                TextWidth(std::wstring_view(address).substr(0, address.size() - 1), dpi), 2)
        << "the address is not drawn in the message font for " << dpi << " DPI";
}

struct ScaleCase {
    const char* name;
    UINT dpi;
};

void PrintTo(const ScaleCase& c, std::ostream* out) {
    *out << c.name;
}

class AtScale : public WindowTest, public ::testing::WithParamInterface<ScaleCase> {
  protected:
    void SetUp() override {
        const DWORD dpi = GetParam().dpi;
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kDesktopKey, kLogPixels, REG_DWORD, &dpi,
                                  sizeof dpi),
                  ERROR_SUCCESS);
        WindowTest::SetUp();
    }
    void TearDown() override {
        WindowTest::TearDown();
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kDesktopKey, kLogPixels);
    }

    // Waits until `control` has the keyboard focus.
    bool FocusOn(std::wstring_view control) {
        return WaitFor([&] { return W().Focused() == W().Control(control); }, 2s);
    }

    // The pop-up menu, once it is open.
    HWND Menu() {
        HWND menu = nullptr;
        WaitFor([&] { return (menu = W().FindOwnWindow(L"#32768")) != nullptr; }, 5s);
        return menu;
    }

    // The menu lies below the row or above it, touching it, from the row's left edge.
    void ExpectBeside(HWND menu, int row) {
        RECT onScreen = W().RowRect(row);
        MapWindowPoints(W().Control(L"超级列表框1"), nullptr, reinterpret_cast<POINT*>(&onScreen),
                        2);
        RECT placed{};
        GetWindowRect(menu, &placed);
        EXPECT_TRUE(std::abs(placed.top - onScreen.bottom) <= 2 ||
                    std::abs(placed.bottom - onScreen.top) <= 2)
            << "menu at " << Describe(placed) << ", row " << row << " at " << Describe(onScreen);
        EXPECT_NEAR(placed.left, onScreen.left, 2) << "menu at " << Describe(placed);
    }
};

TEST_P(AtScale, EverythingIsScaled) {
    ExpectLaidOutFor(W(), GetParam().dpi);
}

TEST_P(AtScale, TheKeyboardReachesEverything) {
    // Tab goes round the controls that take the focus, the label left out.
    ASSERT_TRUE(FocusOn(L"编辑框1")) << "the focus is in the address box at first";
    for (const wchar_t* next : {L"按钮1", L"超级列表框1", L"编辑框1", L"按钮1"}) {
        W().PostKey(VK_TAB);
        ASSERT_TRUE(FocusOn(next)) << "Tab did not reach " << Utf8(next);
    }

    // Enter on the button fetches; the focus goes on to the list while the button is busy.
    W().PostKey(VK_RETURN);
    ASSERT_TRUE(WaitFor([&] { return W().RowCount() == 7 && W().Enabled(L"按钮1"); }));
    ASSERT_TRUE(WaitFor([&] { return !W().Cell(6, 2).empty(); }));
    EXPECT_TRUE(FocusOn(L"超级列表框1"));

    // Shift+F10 on a row: its menu beside it; a command chosen with the keys runs.
    W().Select(3);
    ASSERT_TRUE(W().Type({VK_SHIFT, VK_F10}));
    HWND menu = Menu();
    ASSERT_NE(menu, nullptr) << "no menu from Shift+F10";
    ExpectBeside(menu, 3);
    PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_TRUE(WaitForText(L"透明标签1", L"歌名复制成功"));
    EXPECT_EQ(Utf8(ClipboardText().value_or(L"")), Utf8(W().Cell(3, 0)));

    // The menu key: the same beside another row; Escape closes it.
    W().Select(5);
    ASSERT_TRUE(W().Type({VK_APPS}));
    menu = Menu();
    ASSERT_NE(menu, nullptr) << "no menu from the menu key";
    ExpectBeside(menu, 5);
    PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(WaitFor([&] { return W().FindOwnWindow(L"#32768") == nullptr; }, 5s));

    // Enter on a row previews it.
    W().Select(1);
    W().PostKey(VK_RETURN);
    EXPECT_TRUE(WaitFor([&] { return EndsWith(W().Text(L"播放器1"), L"/media/900010002.mp3"); }))
        << Utf8(W().Text(L"播放器1"));
}

INSTANTIATE_TEST_SUITE_P(Dpi, AtScale,
                         ::testing::Values(ScaleCase{"100_percent", 96},
                                           ScaleCase{"125_percent", 120},
                                           ScaleCase{"150_percent", 144},
                                           ScaleCase{"200_percent", 192}),
                         [](const auto& info) { return std::string(info.param.name); });

// Moved to a monitor of another scale, the window takes the rectangle Windows suggests and
// lays everything out again.
TEST_F(WindowTest, MovedToAnotherScaleLaysItselfOutAgain) {
    for (const UINT dpi : {144u, 96u}) {
        SCOPED_TRACE(dpi);
        W().SendDpiChanged(dpi, Scaled(kOuter, dpi));
        ExpectLaidOutFor(W(), dpi);
    }
}

}  // namespace
}  // namespace brelloq::remote
