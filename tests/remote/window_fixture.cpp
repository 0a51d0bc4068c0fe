/*
 * Gives the window tests their shared helpers and the bodies of WindowTest's steps. SetUp starts
 * the program named by Program with the options from Arguments and reads the greeting box before
 * pressing its OK. It can then wait for the player control to fill. Tests drive the program
 * through W(), which needs SetUp to have made the window. TearDown requires the program to end
 * with 0 and deletes the browser log that SetUp named and cleared. Fetch and WaitForText poll the
 * running window with bounded waits and report failures through gtest.
 */
#include "remote/window_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "remote/remote_service.h"

namespace brelloq::remote {

namespace fs = std::filesystem;

// BRELLOQ_WINDOW from the environment wins when it is set and not empty; otherwise the build's
// macro is used. Slashes become backslashes because Start takes a Windows path: "C:/b/brelloq.exe"
// turns into "C:\b\brelloq.exe".
std::wstring Program() {
    const char* other = std::getenv("BRELLOQ_WINDOW");
    std::wstring program = Wide(other != nullptr && *other != '\0' ? other : BRELLOQ_WINDOW);
    std::replace(program.begin(), program.end(), L'/', L'\\');
    return program;
}

// Each ConnectTo mapping becomes its own "--connect-to" pair, in order, followed by the CA file
// and the browser log path.
std::vector<std::wstring> Arguments(const fs::path& browserLog) {
    std::vector<std::wstring> arguments;
    for (const auto& mapping : ConnectTo()) {
        arguments.insert(arguments.end(), {L"--connect-to", Wide(mapping)});
    }
    arguments.insert(arguments.end(),
                     {L"--cacert", Wide(Service().caFile), L"--browser-log", browserLog.wstring()});
    return arguments;
}

bool EndsWith(const std::wstring& text, const std::wstring& end) {
    // The size test comes first so that text.size() - end.size() cannot wrap around when the text
    // is shorter than the ending.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Both points are in the list's client area, which is what RowRect gives and PostMouse takes: a
// row at 0,40 to 200,60 is clicked at (100,50). The button-up message carries no MK_LBUTTON
// because the button has been released.
void DoubleClickRow(RunningWindow& window, int row) {
    const RECT rect = window.RowRect(row);
    const POINT center{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    window.PostMouse(L"超级列表框1", WM_LBUTTONDBLCLK, center, MK_LBUTTON);
    window.PostMouse(L"超级列表框1", WM_LBUTTONUP, center);
}

void WindowTest::SetUp() {
    // The process id in the name keeps test processes that run at the same time from sharing a
    // log. The old file is removed so BrowserLog sees only this run's addresses.
    browserLog_ = fs::temp_directory_path() /
                  ("brelloq-browser-" + std::to_string(GetCurrentProcessId()) + ".log");
    fs::remove(browserLog_);
    window_ = RunningWindow::Start(program_, Arguments(browserLog_));
    ASSERT_NE(window_, nullptr) << "no window from " << Utf8(program_);
    HWND box = nullptr;
    // The greeting is the first "#32770" box the program shows. The player's text is read before
    // OK is pressed, so playerDuringGreeting_ holds what the player showed while the box was open.
    ASSERT_TRUE(WaitFor([&] { return (box = window_->FindOwnWindow(L"#32770")) != nullptr; }))
        << "no greeting";
    greeting_ = window_->ReadBox(box);
    playerDuringGreeting_ = window_->Text(L"播放器1");
    window_->PressOk(box);
    if (withPlayer_) {
        ASSERT_TRUE(WaitFor([&] { return !window_->Text(L"播放器1").empty(); }))
            << "the player got no sample recording";
    }
}

void WindowTest::TearDown() {
    if (window_ != nullptr) {
        // Runs only when Start gave a window, since SetUp may have stopped there. No exit within 5
        // s, or a nonzero code, fails the test.
        EXPECT_EQ(window_->CloseAndWait(5s), std::optional<DWORD>(0));
    }
    fs::remove(browserLog_);
}

std::optional<SteadyTime> WindowTest::WaitForText(std::wstring_view control,
                                                  const std::wstring& text,
                                                  std::chrono::milliseconds limit) {
    // On time-out the failure quotes what the control shows now. On success the time is read after
    // the wait, so it falls within one 10 ms poll of the first sighting.
    if (!WaitFor([&] { return W().Text(control) == text; }, limit)) {
        ADD_FAILURE() << Utf8(control) << " never showed " << Utf8(text) << "; it shows "
                      << Utf8(W().Text(control));
        return std::nullopt;
    }
    return std::chrono::steady_clock::now();
}

void WindowTest::Fetch(const std::wstring& address, int rows) {
    W().SetText(L"编辑框1", address);
    W().Click(L"按钮1");
    // Rows can all be present while the work still runs, so the button being enabled again is also
    // required.
    ASSERT_TRUE(WaitFor([&] { return W().RowCount() == rows && W().Enabled(L"按钮1"); }))
        << W().RowCount() << " rows";
    // The last cell written: the last row's format word.
    ASSERT_TRUE(WaitFor([&] { return !W().Cell(rows - 1, 2).empty(); }));
}

std::string WindowTest::BrowserLog() const {
    std::ifstream in(browserLog_, std::ios::binary);
    // Reads the whole file as bytes; a missing file gives an empty string.
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace brelloq::remote
