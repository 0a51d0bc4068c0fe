// Ctrl-C reaches StopSignals' callbacks on a thread of its own: the first press one, every
// later press the other; without a press the watcher ends quietly. And what a press does to
// brelloq-cli download, by where the run is.

#include "cli/stop_signals.h"

#include "cli/download_stop.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace brelloq::cli {
namespace {

using namespace std::chrono_literals;

// Sends this process Ctrl-C; false when the platform cannot (a Windows process without a
// console, as under Wine here).
bool PressCtrlC() {
#ifdef _WIN32
    return GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
#else
    return kill(getpid(), SIGINT) == 0;
#endif
}

TEST(StopSignals, WithoutASignalTheWatcherEndsQuietly) {
    std::atomic<int> calls{0};
    const auto start = std::chrono::steady_clock::now();
    {
        StopSignals signals;
        signals.Watch([&] { ++calls; }, [&] { ++calls; });
        EXPECT_FALSE(signals.Interrupted());
    }
    EXPECT_EQ(calls, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

// Waits until `count` reaches `value`; false after 5 s.
bool WaitForCount(const std::atomic<int>& count, int value) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (count < value && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    return count >= value;
}

TEST(StopSignals, TheFirstCtrlCStopsAndEveryOneAfterItStopsAgain) {
    std::atomic<int> stops{0};
    std::atomic<int> again{0};
    std::atomic<std::thread::id> caller;
    StopSignals signals;
    signals.Watch(
        [&] {
            caller = std::this_thread::get_id();
            ++stops;
        },
        [&] { ++again; });
    if (!PressCtrlC()) {
        GTEST_SKIP() << "this process has no console to send Ctrl-C to (Wine without a "
                        "display); only real Windows shows it";
    }
    ASSERT_TRUE(WaitForCount(stops, 1)) << "the callback did not run within 5 s";
    EXPECT_TRUE(signals.Interrupted());
    EXPECT_NE(caller.load(), std::this_thread::get_id());
    EXPECT_EQ(again, 0);

    PressCtrlC();
    ASSERT_TRUE(WaitForCount(again, 1)) << "a second press went unheard";
    PressCtrlC();
    ASSERT_TRUE(WaitForCount(again, 2)) << "a third press went unheard";
    EXPECT_EQ(stops, 1);
}

// Nothing is saved while the list is fetched; while files are saved, the first press stops
// them and the next ends the program; once they are over, the first press changes nothing.
TEST(DownloadStop, WhatAPressDoesByWhereTheRunIs) {
    class NoView final : public download::ProgressView {
        void Started(int, const std::string&) override {}
        void Advanced(int, std::uint64_t, std::optional<std::uint64_t>) override {}
        void Waiting(int, const std::string&) override {}
        void Idle(int) override {}
        void Finished(int, const download::FileReport&) override {}
    } view;
    const std::string listing = "interrupted while listing; nothing was saved";
    const std::string atOnce =
        "stopped at once; the files saved so far and the .part files are kept";
    std::vector<std::string> ends;
    const auto end = [&](const std::string& why) { ends.push_back(why); };

    DownloadStop whileListing(end);
    whileListing.OnStop();
    EXPECT_EQ(ends, std::vector<std::string>{listing});

    ends.clear();
    CurlHttpClient http;
    download::Downloader downloader(http, {}, view);
    DownloadStop whileSaving(end);
    whileSaving.Saving(downloader);
    whileSaving.OnStop();
    EXPECT_TRUE(ends.empty()) << "the downloads stop; the run goes on to report them";
    EXPECT_EQ(http.Fetch("http://changba.com/").error, "cancelled") << "every transfer ends";
    whileSaving.OnStopAgain();
    EXPECT_EQ(ends, std::vector<std::string>{atOnce});

    ends.clear();
    DownloadStop afterSaving(end);
    afterSaving.Saving(downloader);
    afterSaving.Saved();
    afterSaving.OnStop();
    EXPECT_TRUE(ends.empty()) << "what is reported is what was done";
    afterSaving.OnStopAgain();
    EXPECT_EQ(ends, std::vector<std::string>{atOnce});
}

}  // namespace
}  // namespace brelloq::cli
