// What pairing each row with its own record costs beside the list's own column reading:
// RecordRows and ColumnLines over the same 100 realistic pages (2,000 works), decoded as
// the walk hands them over.
//
//   build/bench/records_bench

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "song_page.h"
#include "songlist/column_fill.h"
#include "songlist/records.h"
#include "textdecode/unicode_escapes.h"

namespace {

const std::vector<std::string>& Pages() {
    static const std::vector<std::string> pages = [] {
        std::vector<std::string> decoded;
        for (int page = 0; page < 100; ++page) {
            std::vector<brelloq::sample::Work> works;
            for (int i = 0; i < 20; ++i) {
                works.push_back(brelloq::sample::RealisticWork(page * 20 + i));
            }
            decoded.push_back(brelloq::DecodeUnicodeEscapes(brelloq::sample::SongListPage(works)));
        }
        return decoded;
    }();
    return pages;
}

void ColumnLines_HundredPages(benchmark::State& state) {
    for (auto _ : state) {
        brelloq::ColumnLines columns;
        for (const auto& page : Pages()) {
            columns.AddPage(page);
        }
        benchmark::DoNotOptimize(columns.Lines(0).size());
    }
}

void RecordRows_HundredPages(benchmark::State& state) {
    for (auto _ : state) {
        brelloq::RecordRows records;
        for (const auto& page : Pages()) {
            records.AddPage(page);
        }
        if (records.Rows().size() != 2000 || !records.Rows().back().paired) {
            state.SkipWithError("the rows are not the 2,000 works, each paired");
        }
    }
}

}  // namespace

BENCHMARK(ColumnLines_HundredPages)->Unit(benchmark::kMillisecond);
BENCHMARK(RecordRows_HundredPages)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
