// The walk with pages in flight, against what a walk of one page at a time must come to,
// worked out without any walk from the singer's own pages (its works cut into pages of its
// page size) and the pages made to fail: the same list, the same failed pages and the same
// report, on singers of 1, 7, 20 and 30 works a page, with the end of the list, failures
// and busy answers anywhere in the window of requests. And when the walk asks ahead.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "listing/listing.h"
#include "service/song_walk.h"
#include "shell/core.h"
#include "support/limits.h"
#include "support/recording_window.h"
#include "support/sample_service_env.h"
#include "text/charset.h"

namespace brelloq {
namespace {

using namespace std::chrono_literals;
using sample::Fault;
using testing::Service;

constexpr char kWalkPath[] = "/member/personcenter/loadmore.php";

std::string PagePath(int page) {
    return std::string(kWalkPath) + "?pageNum=" + std::to_string(page) + "&";
}

std::string PageAddress(int page, const std::string& userId) {
    return "http://changba.com/member/personcenter/loadmore.php?pageNum=" + std::to_string(page) +
           "&type=0&userid=" + userId;
}

// The client as it is, with a record of the walk's flight: "S<page>" for every request
// started, "N<page>" for every answer taken, in order, and the most requests outstanding
// (started, not yet taken nor abandoned) at once.
class RecordingClient final : public HttpClient {
  public:
    explicit RecordingClient(HttpClient& inner) : inner_(inner) {}
    HttpResponse Fetch(const std::string& address) override { return inner_.Fetch(address); }
    std::unique_ptr<HttpFlight> Flight(int width) override {
        return std::make_unique<Recorder>(inner_.Flight(width), *this);
    }

    std::vector<std::string> events;
    int mostOutstanding = 0;

  private:
    class Recorder final : public HttpFlight {
      public:
        Recorder(std::unique_ptr<HttpFlight> inner, RecordingClient& client)
            : inner_(std::move(inner)), client_(client) {}
        void Start(int key, const std::string& address) override {
            client_.events.push_back("S" + std::to_string(key));
            outstanding_.insert(key);
            client_.mostOutstanding =
                std::max(client_.mostOutstanding, static_cast<int>(outstanding_.size()));
            inner_->Start(key, address);
        }
        std::pair<int, HttpResponse> Next() override {
            auto next = inner_->Next();
            client_.events.push_back("N" + std::to_string(next.first));
            outstanding_.erase(next.first);
            return next;
        }
        void Abandon(int key) override {
            outstanding_.erase(key);
            inner_->Abandon(key);
        }
        int InFlight() const override { return inner_->InFlight(); }

      private:
        std::unique_ptr<HttpFlight> inner_;
        RecordingClient& client_;
        std::set<int> outstanding_;
    };

    HttpClient& inner_;
};

// The homepage id of every singer of the repository's fixtures.
std::vector<std::string> FixtureIds() {
    std::vector<std::string> ids;
    for (const auto& entry : std::filesystem::directory_iterator(BRELLOQ_FIXTURES_DIR)) {
        if (entry.path().extension() != ".json") {
            continue;
        }
        std::ifstream in(entry.path());
        const std::string json{std::istreambuf_iterator<char>(in), {}};
        const auto key = json.find("\"id\"");
        const auto open = json.find('"', json.find(':', key) + 1);
        ids.push_back(json.substr(open + 1, json.find('"', open + 1) - open - 1));
    }
    return ids;
}

// A name the page and the column fill carry through unchanged: no escape, quote, slash,
// bracket, format word or line break in it, no character outside the BMP.
bool PlainName(const std::string& name) {
    if (name.find_first_of("\\\"/[]\r\n") != std::string::npos ||
        name.find("inline") != std::string::npos || name.find("none") != std::string::npos) {
        return false;
    }
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return static_cast<unsigned char>(c) >= 0xF0; });
}

// What a walk of the singer comes to, when the pages in `failing` fail and every other
// page answers as the service writes it: page n holds works n * pageSize onwards, the page
// after the last work is the end mark. Read one page at a time, in order, as the written
// behaviour says, without a walk. A homepage without the user id's line has the walk ask
// for the pages of an empty user id, which nobody has: page 0 is the end mark.
struct Expected {
    FetchEnd end = FetchEnd::Listed;
    std::vector<Recording> rows;
    bool rowsKnown = true;  // every name plain, every work with its id: the rows are known
    int pagesRead = 0;
    std::vector<int> failed;
    bool stoppedEarly = false;
};

Expected Expect(const sample::Singer& singer, const std::set<int>& failing = {}) {
    Expected expected;
    const int works = singer.homepageHasMarker ? static_cast<int>(singer.works.size()) : 0;
    int failedInARow = 0;
    for (int page = 0; page < 100; ++page) {
        ++expected.pagesRead;
        if (failing.contains(page)) {
            expected.failed.push_back(page);
            if (++failedInARow == 3) {
                expected.stoppedEarly = true;
                break;
            }
            continue;
        }
        failedInARow = 0;
        const int first = page * singer.pageSize;
        if (first >= works) {
            break;  // the end mark
        }
        for (int i = first; i < std::min(works, first + singer.pageSize); ++i) {
            const sample::Work& work = singer.works[static_cast<std::size_t>(i)];
            expected.rowsKnown = expected.rowsKnown && work.hasWorkId && PlainName(work.songName);
            expected.rows.push_back({Gb(work.songName), Gb(work.workId), work.video});
        }
    }
    expected.end = expected.failed.empty() ? FetchEnd::Listed : FetchEnd::Incomplete;
    return expected;
}

struct Listed {
    FetchOutcome outcome;
    int requests = 0;  // song-list pages the service was asked for (a retry counts once)
    std::vector<std::string> events;
    int mostOutstanding = 0;
};

// Waits until the service has seen no new request for a while: an abandoned request may
// reach it after the walk has moved on.
void LetTheServiceSettle() {
    for (std::size_t seen = Service().Requests().size();;) {
        std::this_thread::sleep_for(30ms);
        const std::size_t now = Service().Requests().size();
        if (now == seen) {
            return;
        }
        seen = now;
    }
}

Listed List(const std::string& homepageId) {
    LetTheServiceSettle();
    Service().ResetCounters();
    CurlHttpClient curl(testing::ClientOptions());
    RecordingClient http(curl);
    Listed listed;
    listed.outcome = ListSinger(http, Gb("http://changba.com/u/" + homepageId));
    LetTheServiceSettle();
    std::set<std::string> pages;
    for (const std::string& target : Service().Requests()) {
        if (target.starts_with(kWalkPath)) {
            pages.insert(target);
        }
    }
    listed.requests = static_cast<int>(pages.size());
    listed.events = std::move(http.events);
    listed.mostOutstanding = http.mostOutstanding;
    return listed;
}

// The walk of the singer (the service set up as it is) against the expectation.
void ExpectAsExpected(const sample::Singer& singer, const Expected& expected,
                      const std::string& what, const Listed& listed) {
    const std::string userId = !singer.homepageHasMarker ? std::string()
                               : singer.userId.empty()   ? singer.id
                                                         : singer.userId;
    EXPECT_EQ(listed.outcome.end, expected.end) << what;
    if (expected.rowsKnown) {
        EXPECT_EQ(listed.outcome.rows, expected.rows) << what;
    } else {
        EXPECT_EQ(listed.outcome.rows.size(), expected.rows.size()) << what;
    }
    const service::WalkReport& report = listed.outcome.walk;
    EXPECT_EQ(report.pagesRequested, expected.pagesRead) << what;
    EXPECT_EQ(report.stoppedEarly, expected.stoppedEarly) << what;
    ASSERT_EQ(report.failedPages.size(), expected.failed.size()) << what;
    for (std::size_t i = 0; i < expected.failed.size(); ++i) {
        EXPECT_EQ(report.failedPages[i].index, expected.failed[i]) << what;
        EXPECT_EQ(report.failedPages[i].address, Gb(PageAddress(expected.failed[i], userId)))
            << what;
        EXPECT_FALSE(report.failedPages[i].reason.empty()) << what;
    }
    // One page at a time asks for exactly the pages read; in flight, at most three more,
    // and never a page past 99.
    EXPECT_GE(listed.requests, expected.pagesRead) << what;
    EXPECT_LE(listed.requests, std::min(expected.pagesRead + 3, 100)) << what;
    EXPECT_EQ(Service().RequestCount(PagePath(100)), 0) << what;
}

void ExpectAsExpected(const std::string& homepageId, const std::set<int>& failing,
                      const std::string& what) {
    const sample::Singer& singer = testing::FixtureSinger(homepageId);
    ExpectAsExpected(singer, Expect(singer, failing), what, List(homepageId));
}

// The singers of 1, 7, 20 and 30 works a page.
struct PageSizeCase {
    const char* id;
    int pageSize;
};
constexpr PageSizeCase kPageSizes[] = {
    {"20000014", 1}, {"20000015", 7}, {"20000004", 20}, {"20000016", 30}};

class WalkInFlight : public testing::SampleServiceTest {};

TEST_F(WalkInFlight, EveryFixtureSingerListsWhatItsPagesHold) {
    const std::vector<std::string> ids = FixtureIds();
    ASSERT_GE(ids.size(), 14u);
    for (const std::string& id : ids) {
        ExpectAsExpected(id, {}, "singer " + id);
    }
}

// Whatever a page holds, the walk learns it from the first two pages and asks ahead from
// the third on: page 0 alone, page 1 alone, then four pages in flight.
TEST_F(WalkInFlight, PagesAreAskedForAheadWhateverThePageSize) {
    for (const auto& c : kPageSizes) {
        const std::string what = std::to_string(c.pageSize) + " works a page";
        const sample::Singer& singer = testing::FixtureSinger(c.id);
        ASSERT_EQ(singer.pageSize, c.pageSize) << what;
        const Listed listed = List(c.id);
        ExpectAsExpected(singer, Expect(singer), what, listed);
        ASSERT_GE(listed.events.size(), 8u) << what;
        EXPECT_EQ(std::vector<std::string>(listed.events.begin(), listed.events.begin() + 8),
                  (std::vector<std::string>{"S0", "N0", "S1", "N1", "S2", "S3", "S4", "S5"}))
            << what;
        EXPECT_EQ(listed.mostOutstanding, service::kPagesInFlight) << what;
    }
}

// A singer whose pages never come full twice in a row is walked one page at a time.
TEST_F(WalkInFlight, ShortSingersAreAskedForOnePageAtATime) {
    for (const char* id : {"48151623", "20000001", "20000006", "20000002"}) {
        const Listed listed = List(id);
        const sample::Singer& singer = testing::FixtureSinger(id);
        ExpectAsExpected(singer, Expect(singer), std::string("singer ") + id, listed);
        EXPECT_EQ(listed.mostOutstanding, 1) << id;
        EXPECT_EQ(listed.requests, listed.outcome.walk.pagesRequested) << id;
    }
}

// Failures where the walk learns the page size, where the window of requests in flight
// begins and ends, three in a row across two windows, and at the end, on every page size.
TEST_F(WalkInFlight, FailedPagesAnywhereInTheWindow) {
    struct Case {
        const char* what;
        std::vector<int> failing;
        Fault fault;
    };
    const Case cases[] = {
        {"the first page, before the walk learns the page size", {0}, Fault::Http500},
        {"the second page, between the two it learns from", {1}, Fault::Http500},
        {"the first and last of the first window", {2, 5}, Fault::Http500},
        {"three in a row across two windows", {4, 5, 6}, Fault::Http500},
        {"broken connections, tried again", {3, 7}, Fault::ResetMidBody},
        {"the end mark of a short singer", {5, 6, 7}, Fault::Http500},
        {"the last pages before the cap", {97, 98, 99}, Fault::Http500},
    };
    for (const auto& size : kPageSizes) {
        for (const auto& c : cases) {
            Service().ClearFaults();
            for (const int page : c.failing) {
                Service().SetFault(PagePath(page), c.fault);
            }
            ExpectAsExpected(
                size.id, std::set<int>(c.failing.begin(), c.failing.end()),
                std::string(c.what) + ", " + std::to_string(size.pageSize) + " works a page");
        }
    }
}

// The failed pages' reasons are those of a walk of one page at a time.
TEST_F(WalkInFlight, AFailedPageSaysWhy) {
    Service().SetFault(PagePath(3), Fault::Http500);
    const Listed listed = List("20000014");
    ASSERT_EQ(listed.outcome.walk.failedPages.size(), 1u);
    EXPECT_EQ(listed.outcome.walk.failedPages[0].reason, "HTTP 500");
}

// The end of the list at every place in the window of requests in flight.
TEST_F(WalkInFlight, TheEndOfTheListAnywhereInTheWindow) {
    for (int pages = 1; pages <= 7; ++pages) {
        sample::Singer singer;
        singer.id = std::to_string(30000500 + pages);
        singer.nickname = "x";
        singer.pageSize = 1;
        for (int page = 0; page < pages; ++page) {
            sample::Work work;
            work.workId = std::to_string(930000000 + page);
            work.songName = "p" + std::to_string(page);
            singer.works.push_back(work);
            singer.rawPages.push_back(R"([{"workid":")" + work.workId + R"(","songname":")" +
                                      work.songName + R"(","ismv":"style='display:none'"}])");
        }
        Service().AddSinger(singer);
        ExpectAsExpected(singer, Expect(singer), std::to_string(pages) + " pages before the end",
                         List(singer.id));
    }
}

// A busy answer brings the walk back to one request at a time, though the pages after it
// would teach it the page size: every page asked for after it arrives alone at the service.
TEST_F(WalkInFlight, ABusyAnswerMakesTheWalkOneAtATime) {
    std::mutex mutex;
    int active = 0;
    int highestBeforeBusy = -1;  // requests that arrived before the busy answer went out
    bool busySent = false;
    std::vector<std::string> overlaps;
    Service().SetAnswer(kWalkPath, [&](const sample::ScriptedRequest& request) {
        const auto at = request.target.find("pageNum=") + 8;
        const int page = std::stoi(request.target.substr(at));
        {
            std::lock_guard lock(mutex);
            ++active;
            if (busySent && page > highestBeforeBusy && active > 1) {
                overlaps.push_back("page " + std::to_string(page));
            }
            if (!busySent) {
                highestBeforeBusy = std::max(highestBeforeBusy, page);
            }
        }
        std::this_thread::sleep_for(10ms);
        sample::ScriptedAnswer answer;
        if (page == 1) {
            answer = {429, {{"Retry-After", "1"}}, "busy"};
        } else if (page < 12) {
            answer.body = R"([{"workid":")" + std::to_string(page) + R"(","songname":"p)" +
                          std::to_string(page) + R"(","ismv":"style='display:none'"}])";
        } else {
            answer.body = "[]";
        }
        std::lock_guard lock(mutex);
        --active;
        busySent = busySent || page == 1;
        return answer;
    });
    const Listed listed = List("48151623");
    EXPECT_EQ(listed.outcome.end, FetchEnd::Incomplete);
    ASSERT_EQ(listed.outcome.rows.size(), 11u) << "pages 0 and 2 to 11";
    for (int page = 0, row = 0; page < 12; ++page) {
        if (page != 1) {
            EXPECT_EQ(listed.outcome.rows[static_cast<std::size_t>(row++)].name,
                      "p" + std::to_string(page));
        }
    }
    EXPECT_EQ(listed.outcome.walk.pagesRequested, 13);
    ASSERT_EQ(listed.outcome.walk.failedPages.size(), 1u);
    EXPECT_EQ(listed.outcome.walk.failedPages[0].index, 1);
    EXPECT_EQ(listed.outcome.walk.failedPages[0].reason, "HTTP 429");
    EXPECT_EQ(overlaps, std::vector<std::string>{}) << "asked for while another was in flight";
    EXPECT_EQ(listed.mostOutstanding, 1);
    EXPECT_EQ(listed.requests, 13);
}

// With full pages in flight, a busy answer (429 or 503) anywhere in the window brings the
// walk to one request at a time from then on, and it stays so though every later page is
// full: each page asked for after the busy answer was taken is asked for alone.
TEST_F(WalkInFlight, ABusyAnswerAmongPagesInFlightMakesTheRestOneAtATime) {
    struct Case {
        const char* what;
        Fault fault;
        int page;
    };
    const Case cases[] = {
        {"429 at the first page asked ahead", Fault::TooManyRequests, 2},
        {"429 inside the window", Fault::TooManyRequests, 7},
        {"503 at the last page of a window", Fault::ServiceUnavailable, 9},
        {"503 far on", Fault::ServiceUnavailable, 40},
    };
    const sample::Singer& singer = testing::FixtureSinger("20000004");  // 20 works a page
    for (const auto& c : cases) {
        Service().ClearFaults();
        Service().SetFault(PagePath(c.page), c.fault);
        const Listed listed = List("20000004");
        ExpectAsExpected(singer, Expect(singer, {c.page}), c.what, listed);
        EXPECT_EQ(listed.outcome.walk.failedPages.at(0).reason,
                  c.fault == Fault::TooManyRequests ? "HTTP 429" : "HTTP 503")
            << c.what;

        std::set<int> outstanding;
        bool busyTaken = false;
        bool askedAhead = false;  // before the busy answer: the walk was four wide
        for (const std::string& event : listed.events) {
            const int page = std::stoi(event.substr(1));
            if (event[0] == 'S') {
                EXPECT_TRUE(!busyTaken || outstanding.empty())
                    << c.what << ": page " << page << " asked for beside " << outstanding.size()
                    << " others, after the busy answer";
                askedAhead = askedAhead || outstanding.size() >= 2;
                outstanding.insert(page);
            } else {
                outstanding.erase(page);
                busyTaken = busyTaken || page == c.page;
            }
        }
        EXPECT_TRUE(askedAhead) << c.what << ": pages were in flight before it";
        EXPECT_TRUE(busyTaken) << c.what;
    }
}

// Pages asked for past the end of the list that never answer are abandoned as soon as the
// end mark is read: the walk ends then, not when their requests would give up.
TEST_F(WalkInFlight, PagesPastTheEndThatNeverAnswerAreAbandoned) {
    sample::Singer singer;
    singer.id = "30000600";
    singer.nickname = "x";
    singer.pageSize = 20;
    for (int i = 0; i < 100; ++i) {  // five full pages; page 5 is the end mark
        sample::Work work;
        work.workId = std::to_string(930060000 + i);
        work.songName = "w" + std::to_string(i);
        singer.works.push_back(work);
    }
    Service().AddSinger(singer);
    for (int page = 6; page < 9; ++page) {
        Service().SetFault(PagePath(page), Fault::Hang);
    }
    auto options = testing::ClientOptions();
    options.lowSpeedTime = 60s;  // the requests' own limit is far off
    options.totalTimeout = 60s;
    CurlHttpClient curl(options);
    RecordingClient http(curl);
    const auto start = std::chrono::steady_clock::now();
    const FetchOutcome outcome = ListSinger(http, Gb("http://changba.com/u/30000600"));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(outcome.end, FetchEnd::Listed);
    EXPECT_EQ(outcome.rows.size(), 100u);
    EXPECT_EQ(outcome.walk.pagesRequested, 6);
    EXPECT_TRUE(std::count(http.events.begin(), http.events.end(), "S8") == 1)
        << "pages past the end were in flight";
    EXPECT_LT(took, 20s) << "the walk waited for the pages past the end";
}

// Closing the window while pages are in flight, some of them never answered: every
// request ends at once, and the shutdown returns promptly.
TEST_F(WalkInFlight, ShutdownWithPagesInFlightReturnsPromptly) {
    for (int page = 2; page < 6; ++page) {
        Service().SetFault(PagePath(page), Fault::Hang);
    }
    testing::EventLog log;
    testing::RecordingWindow window(log, Gb("http://changba.com/u/20000004"));
    testing::FakeClock clock(log);
    auto options = testing::ClientOptions();
    options.lowSpeedTime = 60s;
    Core core(window, options, &clock);
    OnFetchClicked(core.Pipeline());
    ASSERT_TRUE(testing::WaitFor([] { return Service().RequestCount(PagePath(5)) > 0; }))
        << "four pages were never in flight";
    const auto start = std::chrono::steady_clock::now();
    core.Shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
    EXPECT_FALSE(core.Pipeline().gate.Active());
}

}  // namespace
}  // namespace brelloq
