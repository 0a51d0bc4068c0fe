// A whole fetch, click to last column filled, against the floor of the same requests made
// by the curl command-line tool.
//
// The sample service runs in this process on loopback. The singer 20000004 has 101 full
// pages; the program reads exactly 100, so a run makes 101 requests (the homepage over
// https, 100 song-list pages over plain http) and fills 2000 rows. The floor is one curl
// process making the same 101 requests over kept-alive connections. Program runs and curl
// runs alternate, after a warm-up; the table gives medians and minima of wall-clock time.
//
// Memory: the peak resident set (VmHWM) is reset through /proc/self/clear_refs before
// each program run and read after it; it covers the whole process, the sample service's
// answering threads included. No figure for curl: posix_spawn runs the child in this
// process's memory until it executes curl, so its ru_maxrss reports this process's.
//
// Two figures, told apart: the warm fetch (a new Core in this process, whose first fetches
// have already paid what a process pays once: loading libcurl, the first TLS set-up, the
// first allocations), and the first fetch in a fresh process (this program started again
// for one fetch, timed from the click as above; the process's start itself is not in it).
// What a user meets from the command line, a whole process, is bench/whole_fetch.
//
// Exits non-zero when an output is wrong: rows, cells, requests, connections, curl's exit.
// The ratio target (at most 1.10) is reported, not enforced: timings on a shared machine
// are not an output.
//
//   pipeline_bench [--rounds=N] [--warmup=N] [--diagnose] [--keep-freed-memory]
//                  [--only=program]
//
// --diagnose times the phases of the program's run on a pipeline put together here with a
// timed client; --keep-freed-memory keeps freed memory in the process (no page faults
// from reallocating it); --only=program runs the program alone, for a profiler.

#include "pipeline_bench.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <string>
#include <vector>

#include "pipeline_runs.h"
#include "sample_service.h"
#include "service/song_walk.h"

namespace {

using namespace pipeline_bench;

// The homepage's connection and one per song-list page in flight.
constexpr double kMostConnections = 1 + brelloq::service::kPagesInFlight;

// Prints the figures; false when the program's run opened more connections than that.
bool Report(const std::vector<ProgramRun>& programRuns, const std::vector<CurlRun>& curlRuns,
            bool peakReset) {
    const auto programMs = Column(programRuns, &ProgramRun::ms);
    const auto curlMs = Column(curlRuns, &CurlRun::ms);
    const double ratio = Median(programMs) / Median(curlMs);
    std::printf("\n%-34s %9s %9s\n", "", "median", "min");
    std::printf("%-34s %9.2f %9.2f\n", "program, warm, click to last (ms)", Median(programMs),
                Min(programMs));
    std::printf("%-34s %9.2f %9.2f\n", "curl, same 101 requests (ms)", Median(curlMs), Min(curlMs));
    std::printf("%-34s %9.3f %9.3f\n", "ratio program / curl", ratio, Min(programMs) / Min(curlMs));
    std::printf("target: median ratio at most %.2f: %s\n\n", kTarget,
                ratio <= kTarget ? "met" : "MISSED");

    std::printf("program phases (median ms):\n");
    std::printf("  click to first row (homepage, walk, decoding, name matching) %8.2f\n",
                Median(Column(programRuns, &ProgramRun::toFirstRowMs)));
    std::printf("  name column                                                  %8.2f\n",
                Median(Column(programRuns, &ProgramRun::namesMs)));
    std::printf("  work-id column                                               %8.2f\n",
                Median(Column(programRuns, &ProgramRun::workIdsMs)));
    std::printf("  format column to the run's end                               %8.2f\n\n",
                Median(Column(programRuns, &ProgramRun::formatsMs)));

    const double clientConnections = Max(Column(programRuns, &ProgramRun::clientConnections));
    const double programServiceConnections =
        Max(Column(programRuns, &ProgramRun::serviceConnections));
    const double curlServiceConnections = Max(Column(curlRuns, &CurlRun::serviceConnections));
    std::printf(
        "connections per run (most in any round): program %.0f opened by the client, "
        "%.0f seen by the service; curl %.0f seen by the service\n",
        clientConnections, programServiceConnections, curlServiceConnections);

    std::printf(
        "minor page faults per run (median): program %.0f (whole process, service included); "
        "curl %.0f in the curl process, %.0f in the service\n",
        Median(Column(programRuns, &ProgramRun::minorFaults)),
        Median(Column(curlRuns, &CurlRun::minorFaults)),
        Median(Column(curlRuns, &CurlRun::serviceMinorFaults)));

    if (peakReset) {
        std::vector<double> rise;
        for (const auto& run : programRuns) {
            rise.push_back(static_cast<double>(run.peakKb - run.rssBeforeKb));
        }
        std::printf(
            "memory, program run: peak resident set (VmHWM, reset before the click) of this "
            "process, service included: median %.0f kB; its rise over the resident set at the "
            "click: median %.0f kB, most %.0f kB\n",
            Median(Column(programRuns, &ProgramRun::peakKb)), Median(rise), Max(rise));
    } else {
        std::printf(
            "memory, program run: /proc/self/clear_refs refused; VmHWM of the whole benchmark "
            "%ld kB\n",
            StatusKb("VmHWM:"));
    }

    if (clientConnections > kMostConnections || programServiceConnections > kMostConnections) {
        std::fprintf(stderr, "the program opened more than %.0f connections\n", kMostConnections);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (HasFlag(argc, argv, "--first-fetch-child")) {
        return FirstFetchChild(argc, argv);
    }
    // Loopback only: no proxy may stand between either side and the sample service.
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
        unsetenv(name);
    }
    const int rounds = std::max(1, IntOption(argc, argv, "--rounds", 15));
    const int warmup = std::max(0, IntOption(argc, argv, "--warmup", 2));
    const std::string only = StringOption(argc, argv, "--only");
    const bool diagnose = HasFlag(argc, argv, "--diagnose");
    if (HasFlag(argc, argv, "--keep-freed-memory")) {
        // For the diagnosis: freed memory stays in this process and is reused untouched by
        // the kernel, so that the runs take (almost) no page faults. curl is not affected.
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
        mallopt(M_ARENA_MAX, 1);
    }

    brelloq::sample::SampleService service;
    service.LoadFixtures(BRELLOQ_FIXTURES_DIR);
    service.Start();

    brelloq::CurlHttpClient::Options options;
    options.connectTo = service.ConnectTo();
    options.caFiles = {service.CaFile()};
    const auto expected = ExpectedRows();
    const auto curlArgs = CurlArguments(service);
    const bool peakReset = ResetPeakResident();

    if (only == "program") {  // for profiling the program's side alone
        bool ok = true;
        std::vector<ProgramRun> runs;
        for (int i = 0; i < warmup + rounds; ++i) {
            runs.push_back(RunProgram(service, options, expected, peakReset));
            ok = runs.back().ok && ok;
        }
        runs.erase(runs.begin(), runs.begin() + warmup);
        std::printf("program alone: median %.2f ms, min %.2f ms, minor page faults %.0f\n",
                    Median(Column(runs, &ProgramRun::ms)), Min(Column(runs, &ProgramRun::ms)),
                    Median(Column(runs, &ProgramRun::minorFaults)));
        return ok ? 0 : 1;
    }

    std::printf("load average before: %s", ReadFile("/proc/loadavg").c_str());
    bool ok = true;
    for (int i = 0; i < warmup; ++i) {
        ok = RunProgram(service, options, expected, peakReset).ok && ok;
        ok = RunCurl(service, curlArgs).ok && ok;
    }
    std::vector<ProgramRun> programRuns;
    std::vector<CurlRun> curlRuns;
    std::printf("round  program ms  curl ms\n");
    for (int i = 0; i < rounds; ++i) {
        programRuns.push_back(RunProgram(service, options, expected, peakReset));
        curlRuns.push_back(RunCurl(service, curlArgs));
        ok = ok && programRuns.back().ok && curlRuns.back().ok;
        std::printf("%5d  %10.2f  %7.2f\n", i + 1, programRuns.back().ms, curlRuns.back().ms);
    }
    ok = Report(programRuns, curlRuns, peakReset) && ok;

    std::vector<double> firstFetches;
    for (int i = 0; i < rounds; ++i) {
        const double ms = RunFirstFetch(service);
        if (ms < 0) {
            std::fprintf(stderr, "a first fetch in a fresh process went wrong\n");
            ok = false;
        } else {
            firstFetches.push_back(ms);
        }
    }
    if (!firstFetches.empty()) {
        std::printf(
            "first fetch in a fresh process, click to last column: median %.2f ms, "
            "min %.2f ms (the warm figure above: median %.2f ms)\n\n",
            Median(firstFetches), Min(firstFetches), Median(Column(programRuns, &ProgramRun::ms)));
    }

    if (diagnose) {
        ok = RunDiagnosis(options, expected, rounds) && ok;
    }
    std::printf("load average after: %s", ReadFile("/proc/loadavg").c_str());

    service.Stop();
    if (!ok) {
        std::fprintf(stderr, "outputs wrong; the timings mean nothing\n");
        return 1;
    }
    return 0;
}
