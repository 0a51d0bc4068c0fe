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

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <malloc.h>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

#include <re2/re2.h>

#include "app/core.h"
#include "app/fetch_pipeline.h"
#include "app/pipeline_state.h"
#include "ports/window_port.h"
#include "sample_service.h"
#include "song_page.h"
#include "songlist/column_fill.h"
#include "text/charset.h"
#include "text/text.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using brelloq::Text;

constexpr char kSinger[] = "20000004";
constexpr int kPages = 100;
constexpr std::size_t kRows = 2000;
constexpr int kRequests = 1 + kPages;
constexpr double kTarget = 1.10;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// A window that keeps the list and notes when each column starts to fill.
class BenchWindow final : public brelloq::WindowPort {
  public:
    using Row = std::array<Text, 3>;
    struct Marks {
        std::optional<Clock::time_point> firstRow;     // the walk is over, names go in
        std::optional<Clock::time_point> firstWorkId;  // the work-id column starts
        std::optional<Clock::time_point> firstFormat;  // the format column starts
    };

    explicit BenchWindow(Text address) : address_(std::move(address)) {}

    Text AddressText() override {
        std::lock_guard lock(mutex_);
        return address_;
    }
    void SetStatusText(const Text& text) override {
        std::lock_guard lock(mutex_);
        status_ = text;
    }
    void SetFetchButtonEnabled(bool) override {}
    void SetFetchButtonCaption(const Text&) override {}
    void DeleteAllRows() override {
        std::lock_guard lock(mutex_);
        rows_.clear();
    }
    void AppendRow() override {
        std::lock_guard lock(mutex_);
        if (!marks_.firstRow) {
            marks_.firstRow = Clock::now();
        }
        rows_.emplace_back();
    }
    void SetCell(int row, int column, const Text& text) override {
        std::lock_guard lock(mutex_);
        if (column == 1 && !marks_.firstWorkId) {
            marks_.firstWorkId = Clock::now();
        }
        if (column == 2 && !marks_.firstFormat) {
            marks_.firstFormat = Clock::now();
        }
        if (row >= 0 && static_cast<std::size_t>(row) < rows_.size() && column >= 0 && column < 3) {
            rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
        }
    }
    Text Cell(int row, int column) override {
        std::lock_guard lock(mutex_);
        if (row >= 0 && static_cast<std::size_t>(row) < rows_.size() && column >= 0 && column < 3) {
            return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
        }
        return {};
    }
    int SelectedRow() override { return -1; }

    std::vector<Row> Rows() const {
        std::lock_guard lock(mutex_);
        return rows_;
    }
    Marks GetMarks() const {
        std::lock_guard lock(mutex_);
        return marks_;
    }
    Text Status() const {
        std::lock_guard lock(mutex_);
        return status_;
    }

  private:
    mutable std::mutex mutex_;
    Text address_;
    Text status_;
    std::vector<Row> rows_;
    Marks marks_;
};

// The rows the singer's first 2000 works must give, in GB18030.
std::vector<BenchWindow::Row> ExpectedRows() {
    const Text audio = brelloq::Gb("音乐");
    const Text video = brelloq::Gb("视频");
    std::vector<BenchWindow::Row> rows;
    for (std::size_t i = 0; i < kRows; ++i) {
        const auto work = brelloq::sample::RealisticWork(static_cast<int>(i));
        rows.push_back({brelloq::Gb(work.songName), work.workId, work.video ? video : audio});
    }
    return rows;
}

std::string ReadStatus(std::string_view key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(key)) {
            return line;
        }
    }
    return {};
}

// kB from a /proc/self/status line such as "VmHWM:    12345 kB".
long StatusKb(std::string_view key) {
    const std::string line = ReadStatus(key);
    const auto digits = line.find_first_of("0123456789");
    return digits == std::string::npos ? -1 : std::atol(line.c_str() + digits);
}

// Resets VmHWM to the current resident set; false where the kernel refuses.
bool ResetPeakResident() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

struct ProgramRun {
    double ms = 0;
    double toFirstRowMs = 0;  // homepage, walk, decoding, replacements, name matching
    double namesMs = 0;       // name column: rows appended and filled
    double workIdsMs = 0;     // work-id column
    double formatsMs = 0;     // format column and the run's end
    std::uint64_t clientConnections = 0;
    int serviceConnections = 0;
    int requests = 0;
    long rssBeforeKb = 0;
    long peakKb = 0;
    long minorFaults = 0;  // the whole process: the run and the service's answers
    bool ok = false;
};

long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

ProgramRun RunProgram(brelloq::sample::SampleService& service,
                      const brelloq::CurlHttpClient::Options& options,
                      const std::vector<BenchWindow::Row>& expected, bool peakReset) {
    ProgramRun run;
    BenchWindow window(std::string("http://changba.com/u/") + kSinger);
    brelloq::Core core(window, options);
    service.ResetCounters();
    if (peakReset) {
        ResetPeakResident();
    }
    run.rssBeforeKb = StatusKb("VmRSS:");
    const long faultsBefore = MinorFaults();

    const auto start = Clock::now();
    brelloq::OnFetchClicked(core.Pipeline());
    core.Pipeline().gate.WaitUntilIdle();
    const auto end = Clock::now();

    run.minorFaults = MinorFaults() - faultsBefore;

    run.peakKb = StatusKb("VmHWM:");
    run.ms = Ms(end - start);
    const auto marks = window.GetMarks();
    if (marks.firstRow && marks.firstWorkId && marks.firstFormat) {
        run.toFirstRowMs = Ms(*marks.firstRow - start);
        run.namesMs = Ms(*marks.firstWorkId - *marks.firstRow);
        run.workIdsMs = Ms(*marks.firstFormat - *marks.firstWorkId);
        run.formatsMs = Ms(end - *marks.firstFormat);
    }
    run.clientConnections = core.Http().ConnectionsOpened();
    run.serviceConnections = service.ConnectionCount();
    run.requests = service.RequestCount();

    const auto rows = window.Rows();
    run.ok = rows == expected && run.requests == kRequests;
    if (!run.ok) {
        std::fprintf(stderr,
                     "program run wrong: %zu rows (want %zu), %d requests (want %d), status "
                     "\"%s\"%s\n",
                     rows.size(), kRows, run.requests, kRequests,
                     brelloq::Utf8(window.Status()).c_str(),
                     rows.size() == kRows ? ", some cell differs" : "");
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

struct CurlRun {
    double ms = 0;
    int serviceConnections = 0;
    int requests = 0;
    long minorFaults = 0;         // the curl process's own
    long serviceMinorFaults = 0;  // this process's, the service answering
    bool ok = false;
};

std::vector<std::string> CurlArguments(const brelloq::sample::SampleService& service) {
    std::vector<std::string> args = {"curl", "-q", "-s"};
    for (const auto& mapping : service.ConnectTo()) {
        args.insert(args.end(), {"--connect-to", mapping});
    }
    args.insert(args.end(), {"--cacert", service.CaFile()});
    args.insert(args.end(), {std::string("https://changba.com/u/") + kSinger, "-o", "/dev/null"});
    for (int page = 0; page < kPages; ++page) {
        args.push_back("http://changba.com/member/personcenter/loadmore.php?pageNum=" +
                       std::to_string(page) + "&type=0&userid=" + kSinger);
        args.insert(args.end(), {"-o", "/dev/null"});
    }
    return args;
}

CurlRun RunCurl(brelloq::sample::SampleService& service, const std::vector<std::string>& args) {
    CurlRun run;
    std::vector<char*> argv;
    for (const auto& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    service.ResetCounters();
    const long faultsBefore = MinorFaults();

    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start curl: %s\n", std::strerror(errno));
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

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Min(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

double Max(const std::vector<double>& values) {
    return *std::max_element(values.begin(), values.end());
}

bool HasFlag(int argc, char** argv, std::string_view flag) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == flag) {
            return true;
        }
    }
    return false;
}

std::string ReadFile(const char* path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <typename Run, typename Field>
std::vector<double> Column(const std::vector<Run>& runs, Field field) {
    std::vector<double> values;
    for (const Run& run : runs) {
        values.push_back(static_cast<double>(run.*field));
    }
    return values;
}

int IntOption(int argc, char** argv, std::string_view name, int fallback) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=') {
            return std::atoi(arg.data() + name.size() + 1);
        }
    }
    return fallback;
}

std::string StringOption(int argc, char** argv, std::string_view name) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=') {
            return std::string(arg.substr(name.size() + 1));
        }
    }
    return {};
}

// Prints the figures; false when the program's run opened more than 2 connections.
bool Report(const std::vector<ProgramRun>& programRuns, const std::vector<CurlRun>& curlRuns,
            bool peakReset) {
    const auto programMs = Column(programRuns, &ProgramRun::ms);
    const auto curlMs = Column(curlRuns, &CurlRun::ms);
    const double ratio = Median(programMs) / Median(curlMs);
    std::printf("\n%-34s %9s %9s\n", "", "median", "min");
    std::printf("%-34s %9.2f %9.2f\n", "program, click to last column (ms)", Median(programMs),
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

    if (clientConnections > 2 || programServiceConnections > 2) {
        std::fprintf(stderr, "the program opened more than 2 connections\n");
        return false;
    }
    return true;
}

// An HttpClient that notes the time spent inside requests, for the diagnosis.
class TimedHttp final : public brelloq::HttpClient {
  public:
    explicit TimedHttp(brelloq::HttpClient& inner) : inner_(inner) {}

    brelloq::HttpResponse Fetch(const std::string& address) override {
        const auto start = Clock::now();
        brelloq::HttpResponse body = inner_.Fetch(address);
        const auto end = Clock::now();
        std::lock_guard lock(mutex_);
        if (!firstStart_) {
            firstStart_ = start;
        }
        inside_ += end - start;
        lastEnd_ = end;
        return body;
    }

    Clock::time_point FirstStart() const { return *firstStart_; }
    Clock::time_point LastEnd() const { return lastEnd_; }
    Clock::duration Inside() const { return inside_; }

  private:
    brelloq::HttpClient& inner_;
    std::mutex mutex_;
    std::optional<Clock::time_point> firstStart_;
    Clock::time_point lastEnd_;
    Clock::duration inside_{};
};

struct Diagnosis {
    double toFirstRequestMs = 0;    // the stage's thread starts, the address is checked
    double insideRequestsMs = 0;    // 101 requests, waiting for the service included
    double betweenRequestsMs = 0;   // decoding, the end-mark test, appending to the buffer
    double lastRequestToRowMs = 0;  // the two replacements, the name column's matching
    double namesMs = 0;
    double workIdsMs = 0;
    double formatsMs = 0;
    double matchMs = 0;      // the three columns' matching alone, on the walk's buffer
    double scanMs = 0;       // the same captures by a literal scan
    double prefixMs = 0;     // the same captures by RE2 at the literal prefixes only
    double replaceMs = 0;    // the two replacements alone, on a copy of the walk's buffer
    double minorFaults = 0;  // during the run, the whole process
};

using Captures = std::vector<std::vector<Text>>;  // per column, in order

// The three columns' matching, as the column fill does it, without the window.
Captures MatchColumns(const std::string& buffer) {
    Captures columns;
    for (const std::string_view pattern :
         {brelloq::kSongNamePattern, brelloq::kWorkIdPattern, brelloq::kFormatPattern}) {
        brelloq::PatternObject object;
        object.Compile(pattern);
        auto& found = columns.emplace_back();
        re2::StringPiece rest(buffer);
        re2::StringPiece capture;
        while (RE2::FindAndConsume(&rest, *object.Compiled(), &capture)) {
            found.emplace_back(capture.data(), capture.size());
        }
    }
    return columns;
}

// Each column pattern is a literal prefix, a lazy capture of bytes other than "\n" and a
// literal terminator.
struct ColumnLiterals {
    std::string_view pattern;
    std::string_view prefix;
    std::string_view terminator;
};
constexpr ColumnLiterals kColumnLiterals[] = {
    {brelloq::kSongNamePattern, R"("songname":")", R"(")"},
    {brelloq::kWorkIdPattern, R"("workid":")", R"(")"},
    {brelloq::kFormatPattern, R"("ismv":"style='display:)", R"('")"},
};

// The same captures without a regular expression engine: leftmost-first, resuming after
// each match like FindAndConsume. A candidate for the column fill.
Captures ScanColumns(const std::string& buffer) {
    Captures columns;
    const std::string_view text(buffer);
    for (const auto& [pattern, prefix, terminator] : kColumnLiterals) {
        auto& found = columns.emplace_back();
        const std::boyer_moore_horspool_searcher searcher(prefix.begin(), prefix.end());
        std::size_t from = 0;
        while (true) {
            const auto hit =
                std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), searcher);
            if (hit == text.end()) {
                break;
            }
            const auto start = static_cast<std::size_t>(hit - text.begin());
            const std::size_t body = start + prefix.size();
            const std::size_t end = text.find(terminator, body);
            if (end == std::string_view::npos) {
                break;  // no terminator further on: no later start can match either
            }
            if (text.substr(body, end - body).find('\n') != std::string_view::npos) {
                from = start + 1;  // "." stops at a line break: no match starts here
                continue;
            }
            found.emplace_back(text.substr(body, end - body));
            from = end + terminator.size();
        }
    }
    return columns;
}

// The same captures by the program's own column matching: RE2 tried only where the
// pattern's literal prefix stands, up to the end of that line.
Captures MatchColumnsAtPrefixes(const std::string& buffer) {
    Captures columns;
    for (const auto& [pattern, prefix, terminator] : kColumnLiterals) {
        brelloq::PatternObject object;
        object.Compile(pattern);
        columns.push_back(brelloq::PatternCaptures(*object.Compiled(), pattern, buffer));
    }
    return columns;
}

// One run of the stages on a pipeline put together here, so that the requests can be
// timed; the same stages as Core runs.
std::optional<Diagnosis> Diagnose(const brelloq::CurlHttpClient::Options& options,
                                  const std::vector<BenchWindow::Row>& expected) {
    BenchWindow window(std::string("http://changba.com/u/") + kSinger);
    auto state = brelloq::InitGlobals();
    brelloq::CurlHttpClient curl(options);
    TimedHttp http(curl);
    brelloq::SteadyClock clock;
    brelloq::Workers workers;
    brelloq::StatusNotices notices;
    brelloq::FetchPipeline pipeline({.state = *state,
                                     .window = window,
                                     .notices = notices,
                                     .http = http,
                                     .clock = clock,
                                     .workers = workers});

    const long faultsBefore = MinorFaults();
    const auto start = Clock::now();
    brelloq::OnFetchClicked(pipeline);
    pipeline.gate.WaitUntilIdle();
    const auto end = Clock::now();
    const long faults = MinorFaults() - faultsBefore;
    workers.StopAndWait();

    const auto marks = window.GetMarks();
    if (window.Rows() != expected || !marks.firstRow || !marks.firstWorkId || !marks.firstFormat) {
        std::fprintf(stderr, "diagnosis run wrong: %zu rows\n", window.Rows().size());
        return std::nullopt;
    }
    Diagnosis d;
    d.minorFaults = static_cast<double>(faults);
    d.toFirstRequestMs = Ms(http.FirstStart() - start);
    d.insideRequestsMs = Ms(http.Inside());
    d.betweenRequestsMs = Ms(http.LastEnd() - http.FirstStart() - http.Inside());
    d.lastRequestToRowMs = Ms(*marks.firstRow - http.LastEnd());
    d.namesMs = Ms(*marks.firstWorkId - *marks.firstRow);
    d.workIdsMs = Ms(*marks.firstFormat - *marks.firstWorkId);
    d.formatsMs = Ms(end - *marks.firstFormat);

    const std::string replaced = state->buffers.pages;  // as the columns read it
    auto timed = [](auto&& work) {
        const auto from = Clock::now();
        work();
        return Ms(Clock::now() - from);
    };
    Captures matched;
    Captures scanned;
    Captures atPrefixes;
    d.matchMs = timed([&] { matched = MatchColumns(replaced); });
    d.scanMs = timed([&] { scanned = ScanColumns(replaced); });
    d.prefixMs = timed([&] { atPrefixes = MatchColumnsAtPrefixes(replaced); });
    // The buffer as the walk left it, before the two replacements, is rebuilt by undoing
    // them: this singer's pages hold neither word but in the format field.
    const std::string walked = brelloq::text::ReplaceAll(
        brelloq::text::ReplaceAll(replaced, brelloq::Gb("视频"), "inline"), brelloq::Gb("音乐"),
        "none");
    std::string again;
    d.replaceMs = timed([&] {
        again = brelloq::text::ReplaceAll(
            brelloq::text::ReplaceAll(walked, "inline", brelloq::Gb("视频")), "none",
            brelloq::Gb("音乐"));
    });
    if (again != replaced) {
        std::fprintf(stderr, "the replacements, replayed, differ\n");
        return std::nullopt;
    }
    if (matched.size() != 3 || matched[0].size() != kRows || scanned != matched ||
        atPrefixes != matched) {
        std::fprintf(stderr, "matching alone: %zu names; the literal scan %s; at prefixes %s\n",
                     matched.empty() ? 0 : matched[0].size(),
                     scanned == matched ? "agrees" : "differs",
                     atPrefixes == matched ? "agrees" : "differs");
        return std::nullopt;
    }
    return d;
}

void PrintDiagnosis(const std::vector<Diagnosis>& runs) {
    auto median = [&](double Diagnosis::*field) { return Median(Column(runs, field)); };
    std::printf(
        "\ndiagnosis, %zu runs on a pipeline put together with a timed client (median ms):\n",
        runs.size());
    std::printf("  click to first request                          %8.2f\n",
                median(&Diagnosis::toFirstRequestMs));
    std::printf("  inside the 101 requests                         %8.2f\n",
                median(&Diagnosis::insideRequestsMs));
    std::printf("  between requests (decode, end mark, append)     %8.2f\n",
                median(&Diagnosis::betweenRequestsMs));
    std::printf("  last request to first row (replace, match)      %8.2f\n",
                median(&Diagnosis::lastRequestToRowMs));
    std::printf("  name column                                     %8.2f\n",
                median(&Diagnosis::namesMs));
    std::printf("  work-id column                                  %8.2f\n",
                median(&Diagnosis::workIdsMs));
    std::printf("  format column to the run's end                  %8.2f\n",
                median(&Diagnosis::formatsMs));
    std::printf("  minor page faults during the run (count)        %8.0f\n",
                median(&Diagnosis::minorFaults));
    std::printf("  alone: three columns' matching (RE2)            %8.2f\n",
                median(&Diagnosis::matchMs));
    std::printf("  alone: the same captures by a literal scan      %8.2f\n",
                median(&Diagnosis::scanMs));
    std::printf("  alone: the same by RE2 at the prefixes only     %8.2f\n",
                median(&Diagnosis::prefixMs));
    std::printf("  alone: the two replacements                     %8.2f\n",
                median(&Diagnosis::replaceMs));
}

}  // namespace

int main(int argc, char** argv) {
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

    if (diagnose) {
        std::vector<Diagnosis> runs;
        for (int i = 0; i < rounds; ++i) {
            if (auto d = Diagnose(options, expected)) {
                runs.push_back(*d);
            } else {
                ok = false;
            }
        }
        if (!runs.empty()) {
            PrintDiagnosis(runs);
        }
    }
    std::printf("load average after: %s", ReadFile("/proc/loadavg").c_str());

    service.Stop();
    if (!ok) {
        std::fprintf(stderr, "outputs wrong; the timings mean nothing\n");
        return 1;
    }
    return 0;
}
