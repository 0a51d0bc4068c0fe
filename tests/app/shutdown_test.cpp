// Closing the window while work is under way ends the process promptly, with exit code 0.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/sample_service_env.h"

// Passed to posix_spawn so the probe gets this process's environment.
extern char** environ;

namespace brelloq {
namespace {

using namespace std::chrono_literals;
using sample::Fault;
using testing::Service;

// One run of the probe: its exit status (-1 if it did not exit normally), whether it printed the
// closing line, and the time from that line to its exit.
struct Outcome {
    int exitCode = -1;
    bool saidClosing = false;
    std::chrono::milliseconds closeToExit{};
};

// Spawns the shutdown probe with an action, a close delay in milliseconds and an address, plus the
// service's connect-to mappings and certificate, then reads its standard output until the pipe
// closes.
Outcome RunProbe(const std::string& action, int closeAfterMs, const std::string& address) {
    std::vector<std::string> arguments = {BRELLOQ_SHUTDOWN_PROBE, action,
                                          std::to_string(closeAfterMs), address};
    for (const auto& mapping : Service().ConnectTo()) {
        arguments.insert(arguments.end(), {"--connect-to", mapping});
    }
    arguments.insert(arguments.end(), {"--cacert", Service().CaFile()});
    // argv points into the strings of arguments, so arguments must outlive the spawn; the trailing
    // nullptr ends the list as posix_spawn requires.
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    int out[2];
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // The child writes its standard output into the pipe and closes the read end it would
    // otherwise inherit.
    posix_spawn_file_actions_adddup2(&files, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&files, out[0]);
    pid_t child = 0;
    EXPECT_EQ(posix_spawn(&child, argv[0], &files, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&files);
    // With the parent's write end closed, read returns 0 once the child, the last writer, is gone.
    close(out[1]);

    Outcome outcome;
    std::string said;
    char buffer[256];
    // If the closing line never appears, closeToExit is measured from the start of reading
    // instead.
    auto closing = std::chrono::steady_clock::now();
    while (true) {
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        said.append(buffer, static_cast<std::size_t>(n));
        // Searching all text read so far finds a line split across two reads; only the first match
        // sets the time.
        if (!outcome.saidClosing && said.find("closing\n") != std::string::npos) {
            outcome.saidClosing = true;
            closing = std::chrono::steady_clock::now();
        }
    }
    close(out[0]);
    int status = 0;
    // The time is taken after waitpid, so closeToExit covers the child's exit, not just the
    // closing of its output.
    waitpid(child, &status, 0);
    outcome.closeToExit = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - closing);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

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
        // The hanging path keeps a request open, so the close comes while work is still under way.
        Service().SetFault(c.hangingPath, Fault::Hang);
        // The probe closes after 1500 ms, and must then exit within 1000 ms of saying so.
        const Outcome outcome = RunProbe(c.action, 1500, "http://changba.com/u/20000003");
        EXPECT_TRUE(outcome.saidClosing) << c.name;
        EXPECT_EQ(outcome.exitCode, 0) << c.name;
        EXPECT_LT(outcome.closeToExit, 1000ms) << c.name;
        std::printf("closed %s: %lld ms from close to exit\n", c.name,
                    static_cast<long long>(outcome.closeToExit.count()));
        // At least one request to the hanging path shows the close really met work in progress.
        EXPECT_GE(Service().RequestCount(c.hangingPath), 1) << c.name << ": the work was under way";
    }
}

// The soak: many windows closed at random moments of a fetch, a preview or a copy against
// a slow service. Disabled by default; scripts/soak-shutdown runs it, under the sanitizers.
TEST_F(ShutdownTest, DISABLED_Soak) {
    // BRELLOQ_SOAK_RUNS sets the number of runs; unset, 50.
    const int runs =
        std::getenv("BRELLOQ_SOAK_RUNS") ? std::atoi(std::getenv("BRELLOQ_SOAK_RUNS")) : 50;
    Service().SetDelay("/", 20ms);  // a 100-page fetch takes about two seconds
    std::mt19937 random(std::random_device{}());
    const char* actions[] = {"fetch", "preview", "copy-address"};
    std::vector<long long> times;
    for (int run = 0; run < runs; ++run) {
        const char* action = actions[random() % 3];
        // Close moments spread over 0 to 2499 ms, across the roughly two seconds a fetch takes
        // with the delay above.
        const int closeAfter = static_cast<int>(random() % 2500);
        const Outcome outcome = RunProbe(action, closeAfter, "http://changba.com/u/20000004");
        EXPECT_EQ(outcome.exitCode, 0) << action << " closed after " << closeAfter << " ms";
        EXPECT_LT(outcome.closeToExit, 1000ms) << action << " closed after " << closeAfter << " ms";
        times.push_back(outcome.closeToExit.count());
    }
    std::sort(times.begin(), times.end());
    // The median is the middle of the sorted times: with 50 runs, times[25].
    std::printf("soak: %d runs, close to exit: median %lld ms, slowest %lld ms\n", runs,
                times[times.size() / 2], times.back());
}

}  // namespace
}  // namespace brelloq
