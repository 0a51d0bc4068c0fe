// The runs the whole-fetch benchmark times, each checked: the program's fetch on a warm
// Core, curl's process making the same requests, and the first fetch in a fresh process.

#include "pipeline_runs.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

#include "shell/core.h"
#include "text/charset.h"

// environ is the calling process's environment, handed unchanged to the spawned curl.
extern char** environ;

namespace pipeline_bench {

ProgramRun RunProgram(brelloq::sample::SampleService& service,
                      const brelloq::CurlHttpClient::Options& options,
                      const std::vector<BenchWindow::Row>& expected, bool peakReset) {
    ProgramRun run;
    BenchWindow window(std::string("http://changba.com/u/") + kSinger);
    brelloq::Core core(window, options);
    service.ResetCounters();
    // VmHWM is the peak resident size since the process started, so without this reset the figure
    // read after the fetch may be a peak left by an earlier run.
    if (peakReset) {
        ResetPeakResident();
    }
    // These baselines are read after the Core is built and the service counters are reset, so only
    // the span from the click to the gate going idle is timed.
    run.rssBeforeKb = StatusKb("VmRSS:");
    const long faultsBefore = MinorFaults();

    const auto start = Clock::now();
    brelloq::OnFetchClicked(core.Pipeline());
    // A false return means the gate did not go idle within 5 minutes; the whole benchmark stops
    // rather than report a partial run.
    if (!core.Pipeline().gate.WaitUntilIdle(std::chrono::minutes(5))) {
        std::fprintf(stderr, "the fetch did not end within 5 minutes\n");
        std::exit(1);
    }
    const auto end = Clock::now();

    run.minorFaults = MinorFaults() - faultsBefore;

    run.peakKb = StatusKb("VmHWM:");
    run.ms = Ms(end - start);
    const auto marks = window.GetMarks();
    // The phases need all three marks; if any is missing they stay 0 while ms is still set. They
    // chain start, first row, first work id, first format, end, so they sum to ms: marks at 40, 55
    // and 70 ms with the end at 90 give 40, 15, 15 and 20.
    if (marks.firstRow && marks.firstWorkId && marks.firstFormat) {
        run.toFirstRowMs = Ms(*marks.firstRow - start);
        run.namesMs = Ms(*marks.firstWorkId - *marks.firstRow);
        run.workIdsMs = Ms(*marks.firstFormat - *marks.firstWorkId);
        run.formatsMs = Ms(end - *marks.firstFormat);
    }
    // The connections are counted on both ends: the Core's HTTP client and the service.
    run.clientConnections = core.Http().ConnectionsOpened();
    run.serviceConnections = service.ConnectionCount();
    run.requests = service.RequestCount();

    const auto rows = window.Rows();
    // A run passes only if every row equals its expected row in order and the service saw exactly
    // kRequests requests; a correct list with a different request count still fails.
    run.ok = rows == expected && run.requests == kRequests;
    if (!run.ok) {
        std::fprintf(stderr,
                     "program run wrong: %zu rows (want %zu), %d requests (want %d), status "
                     "\"%s\"%s\n",
                     rows.size(), kRows, run.requests, kRequests,
                     brelloq::Utf8(window.Status()).c_str(),
                     rows.size() == kRows ? ", some cell differs" : "");
        // Only the first differing row within the shorter list is printed; if one list is a prefix
        // of the other, nothing is printed here.
        for (std::size_t i = 0; i < std::min(rows.size(), expected.size()); ++i) {
            if (rows[i] != expected[i]) {
                std::fprintf(stderr, "  first difference at row %zu: %s|%s|%s\n", i,
                             brelloq::Utf8(rows[i][0]).c_str(), rows[i][1].c_str(),
                             brelloq::Utf8(rows[i][2]).c_str());
                break;
            }
        }
    }
    return run;
}

std::vector<std::string> CurlArguments(const brelloq::sample::SampleService& service) {
    // -q keeps curl from reading its config file and -s turns off its progress output.
    std::vector<std::string> args = {"curl", "-q", "-s"};
    for (const auto& mapping : service.ConnectTo()) {
        args.insert(args.end(), {"--connect-to", mapping});
    }
    args.insert(args.end(), {"--cacert", service.CaFile()});
    // Each URL is followed by its own -o /dev/null, and all of them go to one curl process. The
    // homepage is requested over https while the list pages use http.
    args.insert(args.end(), {std::string("https://changba.com/u/") + kSinger, "-o", "/dev/null"});
    for (int page = 0; page < kPages; ++page) {
        args.push_back("http://changba.com/member/personcenter/loadmore.php?pageNum=" +
                       std::to_string(page) + "&type=0&userid=" + kSinger);
        args.insert(args.end(), {"-o", "/dev/null"});
    }
    return args;
}

// argv points into the strings of args, so args must outlive the spawn; the vector ends with
// nullptr as exec requires.
CurlRun RunCurl(brelloq::sample::SampleService& service, const std::vector<std::string>& args) {
    CurlRun run;
    std::vector<char*> argv;
    for (const auto& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    service.ResetCounters();
    const long faultsBefore = MinorFaults();

    // The clock starts before the spawn and stops after the reap, so curl's process start and exit
    // are timed.
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start curl: %s\n", std::strerror(errno));
        // On a failed spawn or wait, the run comes back with ok false and zero counts.
        return run;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        std::fprintf(stderr, "cannot wait for curl: %s\n", std::strerror(errno));
        return run;
    }
    const auto end = Clock::now();

    run.ms = Ms(end - start);
    // ru_minflt from wait4 is curl's own count, while the MinorFaults delta is this process's,
    // where the service answers.
    run.minorFaults = usage.ru_minflt;
    run.serviceMinorFaults = MinorFaults() - faultsBefore;
    run.serviceConnections = service.ConnectionCount();
    run.requests = service.RequestCount();
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && run.requests == kRequests;
    if (!run.ok) {
        std::fprintf(stderr, "curl run wrong: status %d, %d requests (want %d)\n", status,
                     run.requests, kRequests);
    }
    return run;
}

// In a fresh process (this program, started with --first-fetch-child and the client's
// options): one fetch, from the click; prints its milliseconds, or -1 when the list is wrong.
int FirstFetchChild(int argc, char** argv) {
    brelloq::CurlHttpClient::Options options;
    // Arguments from index 2 are read as name and value pairs, argv[1] being the flag. Unknown
    // names are skipped along with their value, and a trailing name without a value is ignored.
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        if (name == "--connect-to") {
            options.connectTo.emplace_back(argv[i + 1]);
        } else if (name == "--cacert") {
            options.caFiles.emplace_back(argv[i + 1]);
        }
    }
    BenchWindow window(std::string("http://changba.com/u/") + kSinger);
    brelloq::Core core(window, options);
    // Core construction is left out of the time, but everything that runs cold in a new process is
    // counted.
    const auto start = Clock::now();
    brelloq::OnFetchClicked(core.Pipeline());
    if (!core.Pipeline().gate.WaitUntilIdle(std::chrono::minutes(5))) {
        std::fprintf(stderr, "the fetch did not end within 5 minutes\n");
        std::exit(1);
    }
    const double ms = Ms(Clock::now() - start);
    // This line is the only output the parent reads.
    std::printf("%.3f\n", window.Rows() == ExpectedRows() ? ms : -1.0);
    return 0;
}

// Starts this program again for one first fetch; its milliseconds, or a negative number.
double RunFirstFetch(const brelloq::sample::SampleService& service) {
    std::error_code error;
    // The error_code overload does not throw; on failure the path comes back empty.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
    std::vector<std::string> args = {self, "--first-fetch-child"};
    for (const auto& mapping : service.ConnectTo()) {
        args.insert(args.end(), {"--connect-to", mapping});
    }
    args.insert(args.end(), {"--cacert", service.CaFile()});
    std::string command;
    for (const auto& arg : args) {
        // popen hands the command to the shell, so each argument is single-quoted to keep spaces
        // from splitting it.
        command += "'" + arg + "' ";
    }
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr) {
        return -1;
    }
    double ms = -1;
    // If the child prints no number, the result is -1. pclose waits for the child to end.
    if (std::fscanf(child, "%lf", &ms) != 1) {
        ms = -1;
    }
    pclose(child);
    return ms;
}

}  // namespace pipeline_bench
