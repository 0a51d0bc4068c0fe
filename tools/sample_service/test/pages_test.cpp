// The sample service's pages and fixtures, as a client sees them.

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixtures.h"
#include "sample_mp3.h"
#include "test/support.h"

namespace brelloq::sample {
namespace {

using namespace std::chrono_literals;
using namespace test;

// One row of the page table: the URL, the expected status and type, substrings that must or must
// not appear, an optional exact body, and an optional snippet that must appear once.
struct PageCase {
    const char* name;
    std::string url;
    long status = 200;
    std::string contentType = "text/html; charset=utf-8";
    std::vector<std::string> contains = {};
    std::vector<std::string> lacks = {};
    std::optional<std::string> body = {};  // the whole body, when given
    std::string once = {};                 // appears exactly once, and no ".mp3" comes before it
};

// gtest finds this printer by argument-dependent lookup, so failures name the case instead of
// dumping its strings.
void PrintTo(const PageCase& c, std::ostream* out) {
    *out << c.name;
}

class Pages : public SampleServiceTest, public testing::WithParamInterface<PageCase> {};

TEST_P(Pages, AnswerLikeTheService) {
    const PageCase& c = GetParam();
    // GetOnce builds a fresh Client, so each case opens its own connection.
    const Fetched got = GetOnce(*service_, c.url);
    ASSERT_EQ(got.code, CURLE_OK) << curl_easy_strerror(got.code);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.contentType, c.contentType);
    for (const std::string& text : c.contains) {
        EXPECT_NE(got.body.find(text), std::string::npos) << "missing: " << text;
    }
    for (const std::string& text : c.lacks) {
        EXPECT_EQ(got.body.find(text), std::string::npos) << "unexpected: " << text;
    }
    // The optional separates "must be empty" (PlayUrlUnknown's "") from "not checked".
    if (c.body) {
        EXPECT_EQ(got.body, *c.body);
    }
    // The snippet must occur once and carry the first ".mp3" of the page, on a body over 2000
    // bytes.
    if (!c.once.empty()) {
        const std::size_t at = got.body.find(c.once);
        ASSERT_NE(at, std::string::npos);
        // The second search starts at at + 1, so an overlapping repeat is also caught.
        EXPECT_EQ(got.body.find(c.once, at + 1), std::string::npos);
        // The snippet itself contains ".mp3", so the first ".mp3" is found at or before it; this
        // fails when any earlier ".mp3" exists.
        EXPECT_GT(got.body.find(".mp3"), at);
        EXPECT_GT(got.body.size(), 2000u);
    }
}

// The full title of user 48151623's homepage; it ends with kTitleText, which the marker-less and
// unknown cases check alone.
const std::string kTitle = "小雨同学的个人主页- 唱吧，最时尚的手机KTV";

// In this table, the short and long user id cases show that the page carries the fixture's user
// id, not the id in the URL. Singer 30000001's raw bytes appear unescaped between the quotes, and
// their percent-encoded form fetches a non-empty song page. Non-numeric and negative page numbers
// give "[]". A quote in a song name comes back as &quot;.
INSTANTIATE_TEST_SUITE_P(
    SampleService, Pages,
    testing::Values(
        PageCase{.name = "HomepageOverHttps",
                 .url = "https://changba.com/u/48151623",
                 .contains = {"<title>" + kTitle + "</title>", "\n    var userid = '48151623';\n"}},
        PageCase{.name = "HomepageOverHttp",
                 .url = kHome,
                 .contains = {kTitle, "var userid = '48151623';"}},
        PageCase{.name = "HomepageShortUserId",
                 .url = "http://changba.com/u/20000007",
                 .contains = {"var userid = '4815';"}},
        PageCase{.name = "HomepageLongUserId",
                 .url = "http://changba.com/u/20000008",
                 .contains = {"var userid = '201905062114';"}},
        PageCase{.name = "HomepageUserIdBytes",
                 .url = "http://changba.com/u/30000001",
                 .contains = {"var userid = 'a'b\x01\xFF';"}},
        PageCase{.name = "HomepageWithoutMarker",
                 .url = "http://changba.com/u/20000009",
                 .contains = {std::string(kTitleText)},
                 .lacks = {"userid = '"}},
        PageCase{.name = "HomepageUnknown",
                 .url = "http://changba.com/u/99999999",
                 .contains = {"不存在"},
                 .lacks = {std::string(kTitleText), "userid = '"}},
        PageCase{.name = "FirstSongPage",
                 .url = Page(0, "48151623"),
                 .contains = {R"([{"workid":"900010001","songname":"\u6674\u5929")",
                              R"("ismv":"style='display:none'")", R"("workid":"900010007")"}},
        PageCase{.name = "PastLastSongPage", .url = Page(1, "48151623"), .body = "[]"},
        PageCase{.name = "SongPageUnknownUser", .url = Page(0, "11111111"), .body = "[]"},
        PageCase{.name = "SongPageUserIdBytes", .url = Page(0, "a%27b%01%FF"), .lacks = {"[]"}},
        PageCase{.name = "SongPageNotANumber",
                 .url = kLoadMore + "?pageNum=x&type=0&userid=48151623",
                 .body = "[]"},
        PageCase{.name = "SongPageNegative", .url = Page(-1, "48151623"), .body = "[]"},
        PageCase{.name = "PlayUrl",
                 .url = kPlayUrl + "900010001",
                 .contentType = "text/plain; charset=utf-8",
                 .contains = {"http://changba.com/s/900010001?&code=", "&from=pc"}},
        PageCase{.name = "PlayUrlUnknown",
                 .url = kPlayUrl + "123",
                 .contentType = "text/plain; charset=utf-8",
                 .body = ""},
        PageCase{.name = "PlayUrlEmpty",
                 .url = kPlayUrl,
                 .contentType = "text/plain; charset=utf-8",
                 .body = ""},
        PageCase{.name = "PlayPage",
                 .url = "http://changba.com/s/900010001",
                 .contains = {"<script", "晴天"},
                 .once = R"(var a="http://changba.com/media/900010001.mp3";)"},
        PageCase{.name = "PlayPageNameTrap",
                 .url = "http://changba.com/s/900060004",
                 .contains = {"a&quot;b"},
                 .once = R"(var a="http://changba.com/media/900060004.mp3";)"},
        PageCase{.name = "PlayPageUnknown",
                 .url = "http://changba.com/s/123",
                 .lacks = {"var a=", ".mp3"}},
        PageCase{.name = "MediaTheRecordingItself",
                 .url = "http://changba.com/media/sample.mp3",
                 .contentType = "audio/mpeg",
                 .body = std::string(SampleMp3())},
        PageCase{.name = "MediaUnknown", .url = "http://changba.com/media/123.mp3", .status = 404},
        PageCase{.name = "Elsewhere", .url = "http://changba.com/index.php", .status = 404}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Fixtures, walked like the program walks them ----------------------------------------

struct FixtureCase {
    // `file` is read from the fixtures directory.
    const char* file;
    const char* id;
    std::size_t works;
    // Works per song page; most fixtures use 20, while the last three use 1, 7 and 30.
    std::size_t pageSize = 20;
};

// Walks each fixture's song pages the way the program does, until the first empty array. It then
// checks the page sizes, the request count and each record against the fixture file.
TEST_F(SampleServiceTest, FixturesWalkToTheirWorks) {
    const FixtureCase cases[] = {
        {"no-works.json", "20000001", 0},
        {"one-page.json", "48151623", 7},
        {"three-pages.json", "20000003", 60},
        {"many-pages.json", "20000004", 2020},
        {"video-works.json", "20000005", 6},
        {"name-traps.json", "20000006", 11},
        {"short-userid.json", "20000007", 3},
        {"long-userid.json", "20000008", 3},
        {"no-marker.json", "20000009", 2},
        {"download-names.json", "20000002", 31},
        {"throughput.json", "20000010", 200},
        {"mixed-names.json", "20000011", 8},
        {"one-work-pages.json", "20000014", 105, 1},
        {"seven-work-pages.json", "20000015", 45, 7},
        {"thirty-work-pages.json", "20000016", 150, 30},
    };
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(c.file);
        const Singer expected = ReadSingerFile(std::string(BRELLOQ_FIXTURES_DIR) + "/" + c.file);
        ASSERT_EQ(expected.works.size(), c.works);
        ASSERT_EQ(expected.id, c.id);
        Client client(*service_);
        // Pages are addressed by the fixture's user id when it has one, else by its id.
        const std::string userId = expected.userId.empty() ? expected.id : expected.userId;
        std::vector<nlohmann::json> records;
        int requests = 0;
        // The cap of 200 stops a service that never answers "[]"; the largest walk here, 105 works
        // at 1 per page, needs 106 requests.
        for (int page = 0; page < 200; ++page) {
            const Fetched got = client.Get(Page(page, userId));
            ++requests;
            ASSERT_EQ(got.code, CURLE_OK);
            const auto array = nlohmann::json::parse(got.body);
            if (array.empty()) {
                break;
            }
            EXPECT_LE(array.size(), c.pageSize) << "page " << page;
            // Pages before the last must be full. For 45 works at 7 per page, pages 0 to 5 hold 7
            // each (6 * 7 = 42 ≤ 45) and page 6 holds 3.
            if (static_cast<std::size_t>(page + 1) * c.pageSize <= c.works) {
                EXPECT_EQ(array.size(), c.pageSize) << "page " << page;
            }
            records.insert(records.end(), array.begin(), array.end());
        }
        // Pages are rounded up, plus one empty page that ends the walk: 45 at 7 gives 7 + 1 = 8,
        // and 0 works gives 1.
        EXPECT_EQ(requests, static_cast<int>((c.works + c.pageSize - 1) / c.pageSize + 1));
        ASSERT_EQ(records.size(), c.works);
        for (std::size_t i = 0; i < c.works; ++i) {
            const Work& work = expected.works[i];
            EXPECT_EQ(records[i]["songname"], work.songName) << i;
            // A work without a work id must have no "workid" key at all, not an empty one.
            EXPECT_EQ(records[i].contains("workid"), work.hasWorkId) << i;
            EXPECT_EQ(records[i]["ismv"],
                      work.video ? "style='display:inline'" : "style='display:none'")
                << i;
            // Only works with a fixed size in the fixture are checked against the service.
            if (work.mediaSize) {
                EXPECT_EQ(service_->MediaSize(work.workId), *work.mediaSize) << i;
            }
        }
    }
}

// Checks that download-names holds the names a downloader has to handle. Every listed character
// must appear in some name, the repeats must be counted, and all five listed reserved names must
// be present. The longest name must be over 300 bytes, and some work must be a video. Each size
// must be from 2000 to 100000. throughput must hold 200 audio works of 1 MiB each.
TEST_F(SampleServiceTest, DownloadFixturesHoldWhatTheyPromise) {
    const Singer names = ReadSingerFile(std::string(BRELLOQ_FIXTURES_DIR) + "/download-names.json");
    std::multiset<std::string> seen;
    // Names found in the fixture are erased from this set, so it ends empty only if each of these
    // exact names occurs.
    std::set<std::string> reserved{"CON", "nul", "Com1", "LPT9", "con.txt"};
    std::size_t longest = 0;
    bool video = false;
    for (const Work& work : names.works) {
        seen.insert(work.songName);
        reserved.erase(work.songName);
        longest = std::max(longest, work.songName.size());
        video = video || work.video;
        ASSERT_TRUE(work.mediaSize);
        EXPECT_GE(*work.mediaSize, 2000u);
        EXPECT_LE(*work.mediaSize, 100000u);
    }
    // The string_view leaves out the literal's terminating NUL, so the ten characters checked end
    // with the tab.
    for (char c : std::string_view("\\/:*?\"<>|\t")) {
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                                [c](const std::string& name) { return name.find(c) != name.npos; }))
            << "no name holds '" << c << "'";
    }
    const struct {
        const char* name;
        std::size_t times;
    } counted[] = {{"", 1}, {"晴天", 2}, {"Love Story", 2}, {"后来...", 1}, {"后来   ", 1}};
    for (const auto& c : counted) {
        EXPECT_EQ(seen.count(c.name), c.times) << c.name;
    }
    EXPECT_TRUE(reserved.empty());
    // size() counts bytes, so each multi-byte UTF-8 character adds more than one.
    EXPECT_GT(longest, 300u);
    EXPECT_TRUE(video);

    const Singer bulk = ReadSingerFile(std::string(BRELLOQ_FIXTURES_DIR) + "/throughput.json");
    ASSERT_EQ(bulk.works.size(), 200u);
    for (const Work& work : bulk.works) {
        EXPECT_FALSE(work.video) << work.workId;
        EXPECT_EQ(service_->MediaSize(work.workId), 1u << 20) << work.workId;
    }
}

}  // namespace
}  // namespace brelloq::sample
