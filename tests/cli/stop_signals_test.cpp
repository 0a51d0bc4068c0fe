// Ctrl-C reaches StopSignals' callback, once, on a thread of its own; without it the
// watcher ends quietly.

#include "cli/stop_signals.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <thread>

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
        signals.Watch([&] { ++calls; });
        EXPECT_FALSE(signals.Interrupted());
    }
    EXPECT_EQ(calls, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST(StopSignals, CtrlCCallsBackOnce) {
    std::atomic<int> calls{0};
    std::atomic<std::thread::id> caller;
    StopSignals signals;
    signals.Watch([&] {
        caller = std::this_thread::get_id();
        ++calls;
    });
    if (!PressCtrlC()) {
        GTEST_SKIP() << "this process has no console to send Ctrl-C to (Wine without a "
                        "display); only real Windows shows it";
    }
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (calls == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(calls, 1) << "the callback did not run within 5 s";
    EXPECT_TRUE(signals.Interrupted());
    EXPECT_NE(caller.load(), std::this_thread::get_id());
    PressCtrlC();  // a second press is swallowed, not a second call and not the end
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace brelloq::cli
