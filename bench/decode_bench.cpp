// Escape decoding of song-list pages: the decoder against the literal transcription of
// its definition, on a realistic page and on a buffer of 100 such pages.

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>

#include "song_page.h"
#include "support/literal_decode.h"
#include "textdecode/unicode_escapes.h"

namespace {

using brelloq::sample::Work;

// Builds one page from 20 consecutive works, indices pageIndex * 20 to pageIndex * 20 + 19. Page 3
// holds works 60 to 79, so pages 0 to 99 together cover works 0 to 1999 once each.
std::string RealisticPage(int pageIndex) {
    std::vector<Work> works;
    for (int i = 0; i < 20; ++i) {
        works.push_back(brelloq::sample::RealisticWork(pageIndex * 20 + i));
    }
    return brelloq::sample::SongListPage(works);
}

std::size_t CountEscapes(const std::string& page) {
    std::size_t count = 0;
    // Counts every backslash followed by "u", whether or not it starts a valid escape. The search
    // restarts one byte past each hit, which is enough because the two-byte pattern cannot overlap
    // itself.
    for (std::size_t at = page.find("\\u"); at != std::string::npos;
         at = page.find("\\u", at + 1)) {
        ++count;
    }
    return count;
}

void Describe(benchmark::State& state, const std::string& input) {
    // Runs after the timed loop, so iterations() is the final count and the reported rate is page
    // bytes per iteration. The two counters are per-page constants, not rates.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    state.counters["bytes"] = static_cast<double>(input.size());
    state.counters["escapes"] = static_cast<double>(CountEscapes(input));
}

void Decoder_RealisticPage(benchmark::State& state) {
    const std::string page = RealisticPage(0);
    for (auto _ : state) {
        // DoNotOptimize keeps the decoded result alive, so the call cannot be dropped as unused.
        benchmark::DoNotOptimize(brelloq::DecodeUnicodeEscapes(page));
    }
    Describe(state, page);
}

void Literal_RealisticPage(benchmark::State& state) {
    const std::string page = RealisticPage(0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(brelloq::reference::DecodeUnicodeEscapesLiterally(page));
    }
    Describe(state, page);
}

// A realistic page whose escapes can interact (a literal backslash before one of them),
// which the decoder replays exactly instead of decoding in place.
std::string InteractingPage() {
    const std::string page = RealisticPage(0);
    // RealisticPage(0) must hold at least one escape. With none, find returns npos and
    // substr(npos) throws std::out_of_range.
    const std::size_t escape = page.find("\\u");
    // The inserted backslash comes just before the first escape's own backslash, so the result is
    // the page one byte longer.
    return page.substr(0, escape) + "\\" + page.substr(escape);
}

void Decoder_InteractingPage(benchmark::State& state) {
    const std::string page = InteractingPage();
    for (auto _ : state) {
        benchmark::DoNotOptimize(brelloq::DecodeUnicodeEscapes(page));
    }
    Describe(state, page);
}

void Literal_InteractingPage(benchmark::State& state) {
    const std::string page = InteractingPage();
    for (auto _ : state) {
        benchmark::DoNotOptimize(brelloq::reference::DecodeUnicodeEscapesLiterally(page));
    }
    Describe(state, page);
}

// The walk decodes page by page; this is the work of one 100-page walk.
void Decoder_HundredPages(benchmark::State& state) {
    std::vector<std::string> pages;
    // Sums the sizes of all 100 pages, so the byte rate below counts one iteration as the whole
    // 100-page walk. Unlike the single-page cases, no per-page counters are set.
    std::size_t bytes = 0;
    for (int i = 0; i < 100; ++i) {
        pages.push_back(RealisticPage(i));
        bytes += pages.back().size();
    }
    for (auto _ : state) {
        for (const auto& page : pages) {
            benchmark::DoNotOptimize(brelloq::DecodeUnicodeEscapes(page));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void Literal_HundredPages(benchmark::State& state) {
    std::vector<std::string> pages;
    std::size_t bytes = 0;
    for (int i = 0; i < 100; ++i) {
        pages.push_back(RealisticPage(i));
        bytes += pages.back().size();
    }
    for (auto _ : state) {
        for (const auto& page : pages) {
            benchmark::DoNotOptimize(brelloq::reference::DecodeUnicodeEscapesLiterally(page));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Same output first: a benchmark of a wrong decoder means nothing.
bool OutputsAgree() {
    // Checks the interacting page first, then the same 100 pages the benchmarks use. It stops at
    // the first mismatch and names its page index on stderr.
    if (brelloq::DecodeUnicodeEscapes(InteractingPage()) !=
        brelloq::reference::DecodeUnicodeEscapesLiterally(InteractingPage())) {
        std::fprintf(stderr, "interacting page: decoder and literal transcription differ\n");
        return false;
    }
    for (int i = 0; i < 100; ++i) {
        const std::string page = RealisticPage(i);
        if (brelloq::DecodeUnicodeEscapes(page) !=
            brelloq::reference::DecodeUnicodeEscapesLiterally(page)) {
            std::fprintf(stderr, "page %d: decoder and literal transcription differ\n", i);
            return false;
        }
    }
    return true;
}

}  // namespace

BENCHMARK(Decoder_RealisticPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(Literal_RealisticPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(Decoder_InteractingPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(Literal_InteractingPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(Decoder_HundredPages)->Unit(benchmark::kMillisecond);
// Fixed at two iterations, because the literal transcription over 100 pages runs in milliseconds
// per iteration.
BENCHMARK(Literal_HundredPages)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
    // On disagreement main returns 1 before Initialize, so no benchmark is registered as run and
    // none is timed.
    if (!OutputsAgree()) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
