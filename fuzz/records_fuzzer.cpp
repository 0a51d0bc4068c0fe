// The saving's rows over an arbitrary song-list page: no crash, one row per name capture of
// the list's own name column, each name as the list shows it, and a work id only on a
// row that is paired with its own record.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "songlist/column_fill.h"
#include "songlist/records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brelloq;
    // A page as the walk hands it over: one line.
    std::string page(reinterpret_cast<const char*>(data), size);
    for (char& c : page) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    ColumnLines columns;
    columns.AddPage(page);
    RecordRows records;
    records.AddPage(page);

    const std::vector<Text>& names = columns.Lines(0);
    const std::vector<RecordRow>& rows = records.Rows();
    if (rows.size() != names.size()) {
        std::fprintf(stderr, "%zu rows for %zu names\n", rows.size(), names.size());
        std::abort();
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].name != names[i] || rows[i].paired != rows[i].unpaired.empty() ||
            (!rows[i].paired && !rows[i].workId.empty())) {
            std::fprintf(stderr, "row %zu differs from the list's or is half paired\n", i);
            std::abort();
        }
    }
    return 0;
}
