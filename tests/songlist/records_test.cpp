// The rows as the saving takes them: each name with the work id and format of its own
// record, where the list's columns shift after a damaged record.

#include "songlist/records.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "songlist/column_fill.h"
#include "text/charset.h"

namespace brelloq {
namespace {

// An empty id or format leaves that whole field out, which is how the cases build records without
// a work id or format.
std::string Work(const std::string& id, const std::string& name, const std::string& format) {
    std::string record = "{";
    if (!id.empty()) {
        record += R"("workid":")" + id + R"(",)";
    }
    record += R"("songname":")" + name + R"(")";
    if (!format.empty()) {
        record += R"(,"ismv":"style='display:)" + format + R"('")";
    }
    return record + "}";
}

// A row as "name|work id|v" (a video) or "name|work id|a", or "name|-|why" when not paired.
std::vector<std::string> Described(const std::vector<RecordRow>& rows) {
    std::vector<std::string> described;
    // Unpaired rows carry their reason in unpaired in place of a work id and format.
    for (const RecordRow& row : rows) {
        described.push_back(
            Utf8(row.name) + "|" +
            (row.paired ? Utf8(row.workId) + "|" + (row.video ? "v" : "a") : "-|" + row.unpaired));
    }
    return described;
}

TEST(RecordRows, EachNameTakesItsOwnRecordsWorkIdAndFormat) {
    using V = std::vector<std::string>;
    struct Case {
        const char* what;
        std::string page;
        V rows;
    };
    const std::string noId = "its record on the song list has no work id";
    // Each case is one page given to AddPage. The expected rows show that each record keeps its
    // own id and format even next to a damaged neighbour, and that braces inside names do not end
    // a record.
    const Case cases[] = {
        {"a record without a work id refuses its row and moves no other",
         "[" + Work("1", "一", "none") + "," + Work("2", "二", "none") + "," +
             Work("", "三", "none") + "," + Work("4", "四", "inline") + "," +
             Work("5", "五", "none") + "]",
         V{"一|1|a", "二|2|a", "三|-|" + noId, "四|4|v", "五|5|a"}},
        {"a record without a format is audio, and the next keeps its own",
         "[" + Work("1", "一", "") + "," + Work("2", "二", "inline") + "]", V{"一|1|a", "二|2|v"}},
        {"braces, quotes and a GB18030 character ending in a backslash inside names",
         "[" + Work("1", R"(a{b}\"c)", "none") + "," + Work("2", "乗", "none") + "," +
             Work("3", "}{", "none") + "]",
         V{R"(a{b}\|1|a)", "乗|2|a", "}{|3|a"}},
        {"a record holding two songs refuses both",
         R"([{"workid":"1","songname":"一","songname":"二"},)" + Work("3", "三", "none") + "]",
         V{"一|-|its record on the song list holds more than one song",
           "二|-|its record on the song list holds more than one song", "三|3|a"}},
        {"a name outside every record", R"(<html>"songname":"x"</html>)",
         V{"x|-|it stands outside every record of the song list"}},
        {"a page cut inside its last record",
         "[" + Work("1", "一", "none") + R"(,{"workid":"2","songname":"二")",
         V{"一|1|a", "二|2|a"}},
    };
    // A fresh RecordRows for each case, so no rows carry over between cases.
    for (const auto& c : cases) {
        RecordRows records;
        records.AddPage(Gb(c.page));
        EXPECT_EQ(Described(records.Rows()), c.rows) << c.what;
    }
}

// Row k of the records is row k of the list, pages after pages, over a page buffer too.
TEST(RecordRows, RowsMatchTheListsRowsOneForOne) {
    // The second record has no work id, which is what makes the list's ids shift.
    const std::string first = "[" + Work("1", "一", "none") + "," + Work("", "二", "none") + "]";
    const std::string second = "[" + Work("3", "none of the above", "inline") + "]";
    const Text buffer = Gb(first + "\r\n" + second + "\r\n");

    // The list is built the way the window builds it, column by column from ColumnLines, so the
    // record without a work id moves the list's later ids up.
    ColumnLines columns;
    RecordRows byPage;
    for (const std::string& page : {first, second}) {
        columns.AddPage(Gb(page));
        byPage.AddPage(Gb(page));
    }
    std::vector<Recording> list;
    for (int column = 0; column < 3; ++column) {
        PutColumn(list, column, columns.Lines(column));
    }
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(Utf8(list[1].workId), "3") << "the list's work ids move up, as the window shows";

    RecordRows byBuffer;
    // AddBuffer over the joined pages, \r\n separators included, must give the same rows as adding
    // the pages one by one.
    byBuffer.AddBuffer(buffer);
    EXPECT_EQ(byBuffer.Rows(), byPage.Rows());
    // RowsOfList pairs record k with list row k. The third name appears as the list holds it, with
    // its word none turned into 音乐, while its work id and video format come from its record.
    const std::vector<RecordRow> rows = RowsOfList(byPage.Rows(), list);
    EXPECT_EQ(Described(rows),
              (std::vector<std::string>{"一|1|a", "二|-|its record on the song list has no work id",
                                        "音乐 of the above|3|v"}));

    // With two list rows against three records the two readings no longer line up, so no row is
    // paired.
    list.pop_back();
    for (const RecordRow& row : RowsOfList(byPage.Rows(), list)) {
        EXPECT_FALSE(row.paired) << "readings that disagree refuse every row";
    }
}

}  // namespace
}  // namespace brelloq
