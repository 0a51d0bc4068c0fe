// The fetch pipeline end to end: a recording window, a fake clock, and the real client
// against the sample service over HTTP and HTTPS.

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "listing/listing.h"
#include "shell/core.h"
#include "support/limits.h"
#include "support/recording_window.h"
#include "support/sample_service_env.h"
#include "text/charset.h"

namespace brelloq {
namespace {

using namespace std::chrono_literals;
using testing::EventLog;
using testing::FakeClock;
using testing::RecordingWindow;
using testing::Service;

// The song-list path, asked for once per page; counts against it show how many pages a walk
// requested, including any asked for ahead.
constexpr char kWalkPath[] = "/member/personcenter/loadmore.php";

// Each test builds its own Core over this window and clock. Both share one event log, so a test
// can compare a single ordered list of what they recorded.
class PipelineTest : public testing::SampleServiceTest {
  protected:
    // Declared before the window and clock because both take a reference to it, and members are
    // built in declaration order.
    EventLog log;
    RecordingWindow window{log};
    FakeClock clock{log};

    // Types the address, clicks, and waits until the run has ended.
    void Fetch(Core& core, const std::string& address) {
        // The window holds its text in the Gb form, which is why tests read rows back through
        // RowsUtf8 or compare against Gb(...).
        window.SetAddress(Gb(address));
        OnFetchClicked(core.Pipeline());
        // EXPECT rather than ASSERT, so a run that times out still has its results checked and
        // reported.
        EXPECT_TRUE(core.Pipeline().gate.WaitUntilIdle(testing::kWorkLimit))
            << "the work did not end within a minute";
    }
};

// A plain-http homepage address; the pipeline turns it into https before requesting it, as
// EveryHttpBecomesHttps checks.
std::string Homepage(const std::string& id) {
    return "http://changba.com/u/" + id;
}

TEST_F(PipelineTest, SingersFromHomepageToList) {
    struct Case {
        const char* name;
        std::string id;
        int pagesRead;
        std::size_t rows;
    };
    // pagesRead is the walk report's count. The last case shows the walk stops at 100 pages even
    // when the singer has more.
    const Case cases[] = {
        {"no works: one page, empty list", "20000001", 1, 0},
        {"one page: two pages", "48151623", 2, 7},
        {"three pages: four pages", "20000003", 4, 60},
        {"over 100 pages: exactly 100 pages", "20000004", 100, 2000},
    };
    for (const auto& c : cases) {
        // Reset per case so request and connection counts belong to this run alone.
        Service().ResetCounters();
        Core core(window, testing::ClientOptions(), &clock);
        Fetch(core, Homepage(c.id));
        EXPECT_EQ(core.Pipeline().state.walk.report.pagesRequested, c.pagesRead) << c.name;
        // Pages are asked for ahead: at most three past the end, and none past page 99.
        EXPECT_GE(Service().RequestCount(kWalkPath), c.pagesRead) << c.name;
        // Look-ahead bound: a four-page singer allows 4 to 7 page requests. For a 100-page walk
        // the bound is 100 itself, since pages are numbered from 0 and page 100 must never be
        // asked for.
        EXPECT_LE(Service().RequestCount(kWalkPath), std::min(c.pagesRead + 3, 100)) << c.name;
        // The '&' ends the page number, so only page 100 matches.
        EXPECT_EQ(Service().RequestCount(std::string(kWalkPath) + "?pageNum=100&"), 0) << c.name;
        // ASSERT so the index loop below never reads past the rows.
        ASSERT_EQ(window.Rows().size(), c.rows) << c.name;
        // The fixture's works are in page order, and rows must match them one for one: column 1 is
        // the work id, column 2 the word for its kind.
        const auto& works = testing::FixtureSinger(c.id).works;
        const auto rows = window.Rows();
        for (std::size_t i = 0; i < c.rows; ++i) {
            const auto& row = rows[i];
            EXPECT_EQ(row[1], works[i].workId) << c.name << ", row " << i;
            EXPECT_EQ(row[2], Gb(works[i].video ? "视频" : "音乐")) << c.name << ", row " << i;
        }
        EXPECT_LE(Service().ConnectionCount(), 5)
            << c.name << ": the homepage's, and one per page in flight";
        EXPECT_TRUE(window.ButtonEnabled()) << c.name;
        EXPECT_EQ(window.Caption(), "点击获取下载地址") << c.name;
    }
}

// Every way a fetch ends is recorded as a value beside the texts the window shows, with
// the rows as the list has them; the command line's listing, without a window, comes to
// the same values.
TEST_F(PipelineTest, TheOutcomeIsKeptAsValues) {
    // arrange runs on the client options before Core is built; the incomplete case uses it to set
    // a service fault instead.
    struct Case {
        const char* name;
        std::string address;
        std::function<void(CurlHttpClient::Options&)> arrange;
        FetchEnd end;
        std::size_t rows;
    };
    // In the unreachable case, connectTo sends the host's port 443 to port 1 on loopback, where
    // nothing listens, so the https homepage cannot be reached.
    const Case cases[] = {
        {"refused", "https://changba.com/u/48151623", [](auto&) {}, FetchEnd::AddressRefused, 0},
        {"no such singer", Homepage("99999999"), [](auto&) {}, FetchEnd::NoSuchSinger, 0},
        {"unreachable", Homepage("48151623"),
         [](auto& options) { options.connectTo = {"changba.com:443:127.0.0.1:1"}; },
         FetchEnd::Unreachable, 0},
        {"listed, videos among them", Homepage("20000005"), [](auto&) {}, FetchEnd::Listed, 6},
        {"a record without its work id", Homepage("20000006"), [](auto&) {}, FetchEnd::Listed, 11},
        {"incomplete", Homepage("20000003"),
         [](auto&) {
             // Page 1 is the second page, since pages count from 0. Failing it removes 20 of
             // singer 20000003's 60 rows, leaving 40.
             Service().SetFault(std::string(kWalkPath) + "?pageNum=1&", sample::Fault::Http500);
         },
         FetchEnd::Incomplete, 40},
    };
    for (const auto& c : cases) {
        // Clears the previous case's fault, so only this case's arrange applies.
        Service().ClearFaults();
        auto options = testing::ClientOptions();
        c.arrange(options);
        Core core(window, options, &clock);
        Fetch(core, c.address);
        const std::optional<FetchOutcome> recorded = core.Pipeline().record.Latest();
        ASSERT_TRUE(recorded) << c.name;
        EXPECT_EQ(recorded->end, c.end) << c.name;
        // Only an unreachable end carries text in unreachable.
        EXPECT_EQ(recorded->unreachable.empty(), c.end != FetchEnd::Unreachable) << c.name;
        // An incomplete end lists exactly one failed page, the faulted one; every other end lists
        // none.
        EXPECT_EQ(recorded->walk.failedPages.size(), c.end == FetchEnd::Incomplete ? 1u : 0u)
            << c.name;

        // The rows as values are the rows the window shows.
        std::vector<Recording> shown;
        for (const auto& row : window.Rows()) {
            // Turns each shown row back into a Recording: column 0 the name, column 1 the work id,
            // and the video flag recovered from the kind word.
            shown.push_back({row[0], row[1], row[2] == Gb("视频")});
        }
        ASSERT_EQ(shown.size(), c.rows) << c.name;
        EXPECT_EQ(recorded->rows, shown) << c.name;
        EXPECT_EQ(core.Pipeline().record.Rows(), shown) << c.name;

        // A fresh client with the same options and no window or Core; ListSinger must reach the
        // same end, rows and page count.
        CurlHttpClient http(options);
        const FetchOutcome listed = ListSinger(http, Gb(c.address));
        EXPECT_EQ(listed.end, c.end) << c.name;
        EXPECT_EQ(listed.rows, shown) << c.name;
        EXPECT_EQ(listed.walk.pagesRequested, recorded->walk.pagesRequested) << c.name;
    }
}

TEST_F(PipelineTest, OnePageSingerRowsInOrder) {
    Core core(window, testing::ClientOptions(), &clock);
    Fetch(core, Homepage("48151623"));
    // Each row in UTF-8 with its columns joined by '|'.
    const auto rows = window.RowsUtf8();
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0], "晴天|900010001|音乐");
    EXPECT_EQ(rows[2], "夜曲 (Live)|900010003|视频");
    // Exactly one disable followed by two enables; any change in how often the button is set shows
    // up here.
    EXPECT_EQ(log.Matching("button"),
              (std::vector<std::string>{"button disabled", "button enabled", "button enabled"}));
    EXPECT_EQ(log.Matching("status"), std::vector<std::string>{}) << "a good run says nothing";
}

TEST_F(PipelineTest, NamesWithTraps) {
    Core core(window, testing::ClientOptions(), &clock);
    // Names keep their backslashes, quotes and markup. A name that contains a kind word does not
    // decide its kind column. The last row has an empty work id column.
    Fetch(core, Homepage("20000006"));
    EXPECT_EQ(window.RowsUtf8(), (std::vector<std::string>{
                                     "音乐 of the above|900060001|视频",
                                     "我的视频轮滑|900060002|音乐",
                                     "Inline Skater|900060003|音乐",
                                     R"(a\|900060004|音乐)",
                                     R"(C:\\music\\夜曲|900060005|音乐)",
                                     "|900060006|音乐",
                                     "麦霸之夜|900060007|视频",
                                     "没有作品号|900060009|音乐",
                                     "style='display:视频'|900060010|音乐",
                                     R"(Back In Black (AC\/DC)|900060011|音乐)",
                                     R"(\晴\天||音乐)",
                                 }));
}

TEST_F(PipelineTest, UserIdsOfAnyLength) {
    for (const char* id : {"20000007", "20000008"}) {  // a short and a long user id
        Service().ResetCounters();
        Core core(window, testing::ClientOptions(), &clock);
        Fetch(core, Homepage(id));
        EXPECT_FALSE(window.Rows().empty()) << id;
        // requests[1] is the first song-list request after the homepage; the id cut from the
        // homepage must stop before its closing quote.
        const auto requests = Service().Requests();
        ASSERT_GE(requests.size(), 2u);
        EXPECT_EQ(requests[1].find("'"), std::string::npos)
            << "no quote dragged into " << requests[1];
    }
}

TEST_F(PipelineTest, HomepageWithoutUserIdStillWalks) {
    Core core(window, testing::ClientOptions(), &clock);
    Fetch(core, Homepage("20000009"));
    // With no id found the walk still asks for one page, and with no rows on it the walk stops
    // there.
    EXPECT_EQ(Service().RequestCount(kWalkPath), 1);
    EXPECT_TRUE(window.Rows().empty());
}

TEST_F(PipelineTest, AddressRefused) {
    for (const char* typed : {"", "https://changba.com/u/48151623", "http://CHANGBA.com/u/48151623",
                              "HTTP://changba.com/u/48151623", "changba.com/u/48151623"}) {
        log.Clear();
        Core core(window, testing::ClientOptions(), &clock);
        window.SetFetchButtonCaption(Gb("before"));
        // Cleared again after the caption is set, so only the fetch's own events are compared.
        log.Clear();
        Fetch(core, typed);
        // A refusal clears the list twice, shows the error, waits 1000 on the clock and then
        // replaces the status; the button is never disabled.
        EXPECT_EQ(log.Events(),
                  (std::vector<std::string>{"rows deleted", "rows deleted", "status 输入的网址错误",
                                            "wait 1000", "status 右键即可复制信息"}))
            << typed;
        EXPECT_EQ(window.Caption(), "before") << "the button is not touched";
    }
    // No refused address leads to any request.
    EXPECT_EQ(Service().RequestCount(), 0);
}

TEST_F(PipelineTest, NoSuchUser) {
    // Every case below takes the same route as an unknown user: button off, waiting caption, error
    // status, button back, then the timed status.
    const std::vector<std::string> expected = {"rows deleted",
                                               "button disabled",
                                               "caption 请稍等，正在获取数据。",
                                               "rows deleted",
                                               "status 没有该用户",
                                               "button enabled",
                                               "caption 点击获取下载地址",
                                               "wait 1000",
                                               "status 右键即可复制信息"};
    struct Case {
        const char* name;
        std::string typed;
    };
    const Case cases[] = {
        {"unknown user", Homepage("99999999")},
        {"homepage cannot be fetched", Homepage("48151623") + "/broken"},
        {"text around the address", "see " + Homepage("48151623") + " please"},
        {"an address off the service", "https://evil.example/?next=" + Homepage("48151623")},
    };
    // Set once for all cases; the broken homepage's answer breaks off mid-body.
    Service().SetFault("/u/48151623/broken", sample::Fault::ResetMidBody);
    for (const auto& c : cases) {
        log.Clear();
        Core core(window, testing::ClientOptions(), &clock);
        Fetch(core, c.typed);
        EXPECT_EQ(log.Events(), expected) << c.name;
        // No case ever reaches the song-list walk.
        EXPECT_EQ(Service().RequestCount(kWalkPath), 0) << c.name;
    }
    EXPECT_EQ(Service().RequestCount("/u/99999999"), 1);
    EXPECT_EQ(Service().Requests().size(), 1u + 3u) << "only the service's addresses are requested";
}

// The list's header sorts only between runs: not from a click until the list has taken its
// last cell, whichever way the run ends.
TEST_F(PipelineTest, TheListSortsOnlyBetweenRuns) {
    // A homepage held until the test lets it answer: the run is surely under way meanwhile.
    std::mutex mutex;
    std::condition_variable released;
    bool answer = false;
    // The handler blocks a server thread until answer is set, then ends the run with a 404. The
    // predicate form also covers a notify that comes before the wait.
    Service().SetAnswer("/u/20000011", [&](const sample::ScriptedRequest&) {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return answer; });
        return sample::ScriptedAnswer{404, {}, "gone"};
    });
    // One run held mid-way, one that lists, one refused: each must leave the list sortable once it
    // ends.
    const std::string cases[] = {Homepage("20000011"), Homepage("48151623"),
                                 "https://changba.com/u/48151623"};
    for (const std::string& typed : cases) {
        Core core(window, testing::ClientOptions(), &clock);
        window.SetAddress(Gb(typed));
        OnFetchClicked(core.Pipeline());
        // Only the held run can be checked while under way; the others may already have ended.
        if (typed == cases[0]) {
            EXPECT_FALSE(window.ListSortable()) << "during the run";
            {
                // Set under the lock so the waiting handler cannot miss it; the notify follows the
                // release.
                std::lock_guard lock(mutex);
                answer = true;
            }
            released.notify_all();
        }
        EXPECT_TRUE(core.Pipeline().gate.WaitUntilIdle(testing::kWorkLimit)) << typed;
        EXPECT_TRUE(window.ListSortable()) << typed << ": after the run";
    }
    Service().ClearFaults();
}

TEST_F(PipelineTest, EveryHttpBecomesHttps) {
    Core core(window, testing::ClientOptions(), &clock);
    Fetch(core, Homepage("48151623") + "?from=http://changba.com/");
    const auto requests = Service().RequestLog();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].target, "/u/48151623?from=https://changba.com/")
        << "the query's http:// became https:// too";
    EXPECT_TRUE(requests[0].tls) << "the homepage was asked for over TLS";
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_FALSE(requests[i].tls)
            << "song-list pages go over plain http: " << requests[i].target;
    }
    EXPECT_EQ(window.Rows().size(), 7u);
}

TEST_F(PipelineTest, OneRunAtATime) {
    // A 20ms delay per page keeps the first run going long enough for the clicks to land during
    // it.
    Service().SetDelay(kWalkPath, 20ms);
    Core core(window, testing::ClientOptions(), &clock);
    window.SetAddress(Gb(Homepage("20000003")));
    OnFetchClicked(core.Pipeline());
    // The clicks count as during the run only once a page request has been seen.
    ASSERT_TRUE(testing::WaitFor([] { return Service().RequestCount(kWalkPath) > 0; }))
        << "the walk never began";
    // Three clicks during the run make one more run, after this one.
    OnFetchClicked(core.Pipeline());
    OnFetchClicked(core.Pipeline());
    OnFetchClicked(core.Pipeline());
    EXPECT_TRUE(core.Pipeline().gate.WaitUntilIdle(testing::kWorkLimit))
        << "the work did not end within a minute";

    // Two homepage requests: the three extra clicks fold into a single extra run.
    EXPECT_EQ(Service().RequestCount("/u/"), 2);
    EXPECT_GE(Service().RequestCount(kWalkPath), 8) << "two walks of four pages";
    // 14 is two walks of four pages, each with up to three look-ahead pages: 2 × (4 + 3).
    EXPECT_LE(Service().RequestCount(kWalkPath), 14) << "each at most three pages past the end";
    const auto requests = Service().Requests();
    EXPECT_EQ(requests[0].rfind("/u/", 0), 0u);
    const auto second = std::find_if(requests.begin() + 1, requests.end(),
                                     [](const auto& r) { return r.rfind("/u/", 0) == 0; });
    ASSERT_NE(second, requests.end());
    // Index 5 or later means the homepage at 0 and at least four of the first walk's pages came
    // before the second homepage.
    EXPECT_GE(second - requests.begin(), 5) << "the second run began after the first's pages";
    // 60 rows, one singer's list: the second run replaces the first run's rows rather than adding
    // to them.
    EXPECT_EQ(window.Rows().size(), 60u);
}

TEST_F(PipelineTest, ShutdownDuringAWalkReturnsPromptly) {
    // Hang holds the first page request open, and the 60s lowSpeedTime keeps the client's stall
    // limit from ending it, so only Shutdown can.
    Service().SetFault(kWalkPath, sample::Fault::Hang);
    auto options = testing::ClientOptions();
    options.lowSpeedTime = 60s;
    Core core(window, options, &clock);
    window.SetAddress(Gb(Homepage("48151623")));
    OnFetchClicked(core.Pipeline());
    ASSERT_TRUE(testing::WaitFor([] { return Service().RequestCount(kWalkPath) > 0; }))
        << "the walk never began";
    const auto start = std::chrono::steady_clock::now();
    core.Shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
    EXPECT_EQ(Service().RequestCount(kWalkPath), 1) << "no page is requested after the stop";
}

// A run that ends while the program shuts down, with a click waiting for it, starts no
// other run and leaves the gate idle: nothing waits for a run that never comes.
TEST_F(PipelineTest, ShutdownWithAClickWaitingLeavesNoRunBehind) {
    // A clock that holds each wait until released, so the run stays parked in its failure's 1000
    // wait.
    testing::ManualClock held{log};
    Core core(window, testing::ClientOptions(), &held);
    window.SetAddress(Gb(Homepage("99999999")));
    OnFetchClicked(core.Pipeline());
    // One waiter means the run is in that wait, after the button has already come back.
    ASSERT_TRUE(testing::WaitFor([&] { return held.Waiting() == 1; }))
        << "the failure's wait never began";
    OnFetchClicked(core.Pipeline());  // kept for when this run ends
    core.Shutdown();                  // ends the wait; the run ends during the shutdown
    // Idle at once after Shutdown returns: WaitUntilIdle with no time to spare still succeeds.
    EXPECT_FALSE(core.Pipeline().gate.Active());
    EXPECT_TRUE(core.Pipeline().gate.WaitUntilIdle(0ms));
    EXPECT_EQ(Service().RequestCount("/u/99999999"), 1) << "no second run";
}

}  // namespace
}  // namespace brelloq
