// Closing the window while work is under way ends the process promptly, with exit code 0.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/sample_service_env.h"

namespace brelloq {
namespace {

using namespace std::chrono_literals;
using sample::Fault;
using testing::Service;

struct Outcome {
    int exitCode = -1;
    bool saidClosing = false;
    std::chrono::milliseconds closeToExit{};
};

Outcome RunProbe(const std::string& action, int closeAfterMs, const std::string& address) {
    std::vector<std::string> arguments = {BRELLOQ_SHUTDOWN_PROBE, action,
                                          std::to_string(closeAfterMs), address};
    for (const auto& mapping : Service().ConnectTo()) {
        arguments.insert(arguments.end(), {"--connect-to", mapping});
    }
    arguments.insert(arguments.end(), {"--cacert", Service().CaFile()});
    testing::ChildProcess child = testing::StartProcess(arguments);

    Outcome outcome;
    std::string said;
    char buffer[256];
    auto closing = std::chrono::steady_clock::now();
    for (ssize_t n; (n = read(child.output, buffer, sizeof buffer)) > 0;) {
        said.append(buffer, static_cast<std::size_t>(n));
        if (!outcome.saidClosing && said.find("closing\n") != std::string::npos) {
            outcome.saidClosing = true;
            closing = std::chrono::steady_clock::now();
        }
    }
    outcome.exitCode = testing::WaitForExit(child);
    outcome.closeToExit = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - closing);
    return outcome;
}

// A close that waited for its silent peer would take the client's 15 s limit; the work
// is stopped, not waited out, so a close ends well within this bound even on a machine
// busy with the sanitizers. The times printed show what is usual (tens of milliseconds).
constexpr auto kPromptly = 5000ms;

class ShutdownTest : public testing::SampleServiceTest {};

TEST_F(ShutdownTest, ClosingDuringWorkEndsPromptly) {
    struct Case {
        const char* name;
        const char* action;
        const char* hangingPath;
    };
    const Case cases[] = {
        {"during the walk", "fetch", "/member/personcenter/loadmore.php?pageNum=3&"},
        {"during the homepage request", "fetch", "/u/"},
        {"during a preview", "preview", "/s/"},
        {"during a copy of an address", "copy-address", "/s/"},
    };
    for (const auto& c : cases) {
        Service().ClearFaults();
        Service().ResetCounters();
        Service().SetFault(c.hangingPath, Fault::Hang);
        const Outcome outcome = RunProbe(c.action, 1500, "http://changba.com/u/20000003");
        EXPECT_TRUE(outcome.saidClosing) << c.name;
        EXPECT_EQ(outcome.exitCode, 0) << c.name;
        EXPECT_LT(outcome.closeToExit, kPromptly) << c.name;
        std::printf("closed %s: %lld ms from close to exit\n", c.name,
                    static_cast<long long>(outcome.closeToExit.count()));
        EXPECT_GE(Service().RequestCount(c.hangingPath), 1) << c.name << ": the work was under way";
    }
}

// The soak: many windows closed at random moments of a fetch, a preview or a copy against
// a slow service. Disabled by default; scripts/soak-shutdown runs it, under the sanitizers.
TEST_F(ShutdownTest, DISABLED_Soak) {
    const int runs =
        std::getenv("BRELLOQ_SOAK_RUNS") ? std::atoi(std::getenv("BRELLOQ_SOAK_RUNS")) : 50;
    Service().SetDelay("/", 20ms);  // a 100-page fetch takes about two seconds
    std::mt19937 random(std::random_device{}());
    const char* actions[] = {"fetch", "preview", "copy-address"};
    std::vector<long long> times;
    for (int run = 0; run < runs; ++run) {
        const char* action = actions[random() % 3];
        const int closeAfter = static_cast<int>(random() % 2500);
        const Outcome outcome = RunProbe(action, closeAfter, "http://changba.com/u/20000004");
        EXPECT_EQ(outcome.exitCode, 0) << action << " closed after " << closeAfter << " ms";
        EXPECT_LT(outcome.closeToExit, kPromptly)
            << action << " closed after " << closeAfter << " ms";
        times.push_back(outcome.closeToExit.count());
    }
    std::sort(times.begin(), times.end());
    std::printf("soak: %d runs, close to exit: median %lld ms, slowest %lld ms\n", runs,
                times[times.size() / 2], times.back());
}

}  // namespace
}  // namespace brelloq
