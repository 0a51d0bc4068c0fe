// The three column fills over an arbitrary page buffer: no crash, and the rows agree with
// the name captures. And the command line's fill page by page (ColumnLines) gives the
// same lines as the fills over the whole buffer, its format words rewritten.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "service/song_walk.h"
#include "service/work_buffers.h"
#include "songlist/column_fill.h"

namespace {

using namespace brelloq;

class ListOnly final : public WindowPort {
  public:
    Text AddressText() override { return {}; }
    void SetStatusText(const Text&) override {}
    void SetFetchButtonEnabled(bool) override {}
    void SetFetchButtonCaption(const Text&) override {}
    void DeleteAllRows() override { rows.clear(); }
    void AppendRow() override { rows.emplace_back(3); }
    void SetCell(int row, int column, const Text& text) override {
        // More work ids or format words than names: the extra ones have no row.
        if (row >= 0 && static_cast<std::size_t>(row) < rows.size()) {
            rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
        }
    }
    Text Cell(int, int) override { return {}; }
    int SelectedRow() override { return -1; }
    void RunOnWindowThread(std::function<void()> task) override { task(); }
    std::vector<std::vector<Text>> rows;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ListOnly window;
    FillValues fill;
    service::WorkBuffers buffers;
    buffers.pages.assign(reinterpret_cast<const char*>(data), size);

    FillListColumn(window, fill, buffers.pages, kSongNamePattern, buffers.names, 0, true);
    FillListColumn(window, fill, buffers.pages, kWorkIdPattern, buffers.workIds, 1, false);
    FillListColumn(window, fill, buffers.pages, kFormatPattern, buffers.formats, 2, false);

    // One row per name capture, each holding that capture.
    RE2::Options latin1;
    latin1.set_encoding(RE2::Options::EncodingLatin1);
    const RE2 names(std::string(kSongNamePattern), latin1);
    re2::StringPiece rest(buffers.pages);
    std::string name;
    std::size_t count = 0;
    while (RE2::FindAndConsume(&rest, names, &name)) {
        std::replace(name.begin(), name.end(), '\r', ' ');  // a line break is a space in a cell
        if (count >= window.rows.size() || window.rows[count][0] != name)
            std::abort();
        ++count;
    }
    if (count != window.rows.size())
        std::abort();

    // The input's lines as pages, as a walk hands them over: without line breaks.
    ColumnLines columns;
    Text buffer;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (!input.empty()) {
        const std::size_t end = std::min(input.find('\n'), input.size());
        Text page(input.substr(0, end));
        std::replace(page.begin(), page.end(), '\r', ' ');
        columns.AddPage(page);
        buffer += page + "\r\n";
        input.remove_prefix(std::min(end + 1, input.size()));
    }
    service::RewriteFormatWords(buffer);
    const std::string_view patterns[] = {kSongNamePattern, kWorkIdPattern, kFormatPattern};
    for (int column = 0; column < 3; ++column) {
        Text columnBuffer;
        FillColumnBuffer(fill, buffer, patterns[column], columnBuffer);
        if (columns.Lines(column) != fill.lines)
            std::abort();
    }
    return 0;
}
