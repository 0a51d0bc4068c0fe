// The diagnosis of the whole-fetch benchmark: the stages on a pipeline put together here,
// with a client that times each request, and the phases of the run.

#include <cstdio>
#include <cstdlib>

#include <re2/re2.h>

#include "pipeline_bench.h"
#include "ports/status_notices.h"
#include "shell/fetch_pipeline.h"
#include "shell/pipeline_state.h"
#include "songlist/column_fill.h"
#include "text/charset.h"

namespace pipeline_bench {
namespace {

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

    // The diagnosis times requests one at a time, so that the time between them is the
    // walk's own work.
    std::unique_ptr<brelloq::HttpFlight> Flight(int) override { return brelloq::OneAtATime(*this); }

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
    if (!pipeline.gate.WaitUntilIdle(std::chrono::minutes(5))) {
        std::fprintf(stderr, "the fetch did not end within 5 minutes\n");
        std::exit(1);
    }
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

bool RunDiagnosis(const brelloq::CurlHttpClient::Options& options,
                  const std::vector<BenchWindow::Row>& expected, int rounds) {
    bool ok = true;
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
    return ok;
}

}  // namespace pipeline_bench
