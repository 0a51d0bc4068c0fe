// Start-up and idle memory of the window, as a user meets them: a whole process, cold,
// from its start until its first window is mapped on the X server, and its memory a moment
// after. Side by side with a minimal Qt 6 Widgets program with a QMediaPlayer
// (minimal_window), alternated in one run.
//
//   window_startup [--rounds=N] PROGRAM ANCHOR      (run on an X display, e.g. xvfb-run)
//
// The time runs from just before the process is spawned to the X server's MapNotify of
// the process's first top-level window (any window mapped on the root, watched from here).
// Memory: VmRSS and Pss (from /proc/PID/smaps_rollup) 1.5 s after the map, when the
// program idles. The process is then ended with SIGTERM.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    double startMs = 0;
    long rssKb = 0;
    long pssKb = 0;
};

long StatusKb(pid_t pid, const char* file, std::string_view key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(key)) {
            return std::strtol(line.c_str() + key.size(), nullptr, 10);
        }
    }
    return -1;
}

// Spawns `program`, waits for a window of its to be mapped, measures, ends it.
bool Measure(xcb_connection_t* x, const std::string& program, Sample& sample) {
    while (xcb_generic_event_t* stale = xcb_poll_for_event(x)) {
        std::free(stale);
    }
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    const auto start = Clock::now();
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", program.c_str());
        return false;
    }
    bool mapped = false;
    const auto deadline = start + std::chrono::seconds(20);
    while (!mapped && Clock::now() < deadline) {
        xcb_generic_event_t* event = xcb_poll_for_event(x);
        if (event == nullptr) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        mapped = (event->response_type & 0x7F) == XCB_MAP_NOTIFY;
        std::free(event);
    }
    sample.startMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    sample.rssKb = StatusKb(pid, "status", "VmRSS:");
    sample.pssKb = StatusKb(pid, "smaps_rollup", "Pss:");
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!mapped) {
        std::fprintf(stderr, "%s mapped no window within 20 s\n", program.c_str());
    }
    return mapped;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 15;
    std::vector<std::string> programs;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--rounds=")) {
            rounds = std::max(1, std::atoi(argv[i] + 9));
        } else {
            programs.emplace_back(arg);
        }
    }
    if (programs.size() != 2) {
        std::fprintf(stderr, "usage: window_startup [--rounds=N] PROGRAM ANCHOR\n");
        return 64;
    }
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);

    std::vector<Sample> samples[2];
    bool ok = true;
    std::printf("round  %12s  %12s\n", "program ms", "anchor ms");
    for (int round = 0; round < rounds + 1; ++round) {  // round 0 warms the disk cache
        Sample pair[2];
        for (int which = 0; which < 2; ++which) {
            ok = Measure(x, programs[static_cast<std::size_t>(which)], pair[which]) && ok;
        }
        if (round > 0) {
            samples[0].push_back(pair[0]);
            samples[1].push_back(pair[1]);
            std::printf("%5d  %12.1f  %12.1f\n", round, pair[0].startMs, pair[1].startMs);
        }
    }
    auto column = [&](int which, auto field) {
        std::vector<double> values;
        for (const Sample& s : samples[which]) {
            values.push_back(static_cast<double>(s.*field));
        }
        return values;
    };
    const double programStart = Median(column(0, &Sample::startMs));
    const double anchorStart = Median(column(1, &Sample::startMs));
    const double programRss = Median(column(0, &Sample::rssKb));
    const double anchorRss = Median(column(1, &Sample::rssKb));
    const double programPss = Median(column(0, &Sample::pssKb));
    const double anchorPss = Median(column(1, &Sample::pssKb));
    std::printf(
        "\nstart to a mapped window (median): program %.1f ms, anchor %.1f ms, ratio %.2f "
        "(target at most 1.10)\n",
        programStart, anchorStart, programStart / anchorStart);
    std::printf(
        "idle memory (median): RSS program %.0f kB, anchor %.0f kB, ratio %.2f; "
        "PSS program %.0f kB, anchor %.0f kB, ratio %.2f (target at most 1.10)\n",
        programRss, anchorRss, programRss / anchorRss, programPss, anchorPss,
        programPss / anchorPss);
    xcb_disconnect(x);
    return ok ? 0 : 1;
}
