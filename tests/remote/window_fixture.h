#pragma once

// What the window tests share: the program to start, its arguments, the sample singers,
// and a fixture that starts brelloq.exe against the sample service
// (tests/remote/with-sample-service) and drives it from this process (window_driver_win.h).
//
// Needs a display (Wine's X11 driver: scripts/test-windows runs these tests on Xvfb under a
// window manager). The program is the build's brelloq.exe, or BRELLOQ_WINDOW
// (scripts/package tries the packed one). The status label's clicks are recorded through
// brelloq.exe's --browser-log.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "remote/window_driver_win.h"

namespace brelloq::remote {

using SteadyTime = std::chrono::steady_clock::time_point;

inline const std::wstring kSampleHomepage = L"http://changba.com/u/48151623";  // 7 works
inline const std::wstring kVideoSinger = L"http://changba.com/u/20000005";     // 6 works
inline const std::wstring kTrapSinger = L"http://changba.com/u/20000006";      // 11 works
// Its homepage never answers (with-sample-service's rules).
inline const std::wstring kSilentSinger = L"http://changba.com/u/70000001";

// brelloq.exe as this process starts it (a Windows path).
std::wstring Program();

// The client pointed at the sample service; the browser's addresses recorded in
// `browserLog`.
std::vector<std::wstring> Arguments(const std::filesystem::path& browserLog);

bool EndsWith(const std::wstring& text, const std::wstring& end);

// Double-clicks the middle of a row with the primary button.
void DoubleClickRow(RunningWindow& window, int row);

class WindowTest : public ::testing::Test {
  protected:
    // Starts the program, keeps what the greeting showed and what the player held while it
    // was open, closes it and waits for the sample recording to reach the player.
    void SetUp() override;
    // Closes the window, which must end the program with 0.
    void TearDown() override;

    RunningWindow& W() { return *window_; }

    // Waits until `control` shows `text`: the time it was first seen, or nothing (and a
    // failure) when it is not shown within `limit`.
    std::optional<SteadyTime> WaitForText(std::wstring_view control, const std::wstring& text,
                                          std::chrono::milliseconds limit = 10s);
    // Fetches `address` and waits until its `rows` rows are whole and the button is ready.
    void Fetch(const std::wstring& address, int rows);
    std::string BrowserLog() const;

    // What SetUp starts, and whether it waits for the sample recording to reach the player
    // control: a derived fixture may change them before it calls SetUp.
    std::wstring program_ = Program();
    bool withPlayer_ = true;

    std::filesystem::path browserLog_;
    std::unique_ptr<RunningWindow> window_;
    RunningWindow::Box greeting_;
    std::wstring playerDuringGreeting_;
};

}  // namespace brelloq::remote
