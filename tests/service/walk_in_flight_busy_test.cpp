// The walk and a busy service (429, 503): a busy answer is waited out and its page asked for
// again, one page at a time from then on, so the list is the whole list; a page fails only
// when the service stays busy, or asks for too long a wait.

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/song_walk.h"
#include "service/walk_in_flight_fixture.h"
#include "shell/core.h"
#include "support/recording_window.h"
#include "text/charset.h"

namespace brelloq {
namespace {

using namespace std::chrono_literals;
using sample::Fault;
using testing::Service;

// The waits the walk asked of the clock, in milliseconds, in order.
std::vector<long> Waits(const testing::EventLog& log) {
    std::vector<long> waits;
    for (const std::string& event : log.Matching("wait ")) {
        waits.push_back(std::stol(event.substr(5)));
    }
    return waits;
}

// Every page asked for after the walk took the first busy answer was asked for alone: the
// walk's flight held nothing else then. True, too, when no busy answer came.
bool AloneAfterTheFirstBusyAnswer(const Listed& listed, int busyPage, std::string& why) {
    std::set<int> outstanding;
    bool busyTaken = false;
    for (const std::string& event : listed.events) {
        const int page = std::stoi(event.substr(1));
        if (event[0] == 'S') {
            if (busyTaken && !outstanding.empty()) {
                why = "page " + std::to_string(page) + " asked for beside " +
                      std::to_string(outstanding.size()) + " others";
                return false;
            }
            outstanding.insert(page);
        } else {
            outstanding.erase(page);
            busyTaken = busyTaken || page == busyPage;
        }
    }
    return true;
}

// A singer of twelve pages of one work each, "p0" to "p11", then the end mark, whose pages
// in `busy` get `answer` to their first `times` requests. Counts each page's requests.
struct BusyPage {
    int page;
    int times;
};
class BusySinger {
  public:
    BusySinger(std::vector<BusyPage> busy, sample::ScriptedAnswer answer)
        : busy_(std::move(busy)), answer_(std::move(answer)) {
        Service().SetAnswer(kWalkPath, [this](const sample::ScriptedRequest& request) {
            const auto at = request.target.find("pageNum=") + 8;
            const int page = std::stoi(request.target.substr(at));
            std::lock_guard lock(mutex_);
            const int asked = ++requests_[page];
            for (const BusyPage& b : busy_) {
                if (b.page == page && asked <= b.times) {
                    return answer_;
                }
            }
            sample::ScriptedAnswer answer;
            answer.body = page >= 12
                              ? "[]"
                              : R"([{"workid":")" + std::to_string(page) + R"(","songname":"p)" +
                                    std::to_string(page) + R"(","ismv":"style='display:none'"}])";
            return answer;
        });
    }
    int Requests(int page) const {
        std::lock_guard lock(mutex_);
        const auto found = requests_.find(page);
        return found == requests_.end() ? 0 : found->second;
    }

  private:
    const std::vector<BusyPage> busy_;
    const sample::ScriptedAnswer answer_;
    mutable std::mutex mutex_;
    std::map<int, int> requests_;
};

sample::ScriptedAnswer BusyAnswer(int status, const char* retryAfter) {
    sample::ScriptedAnswer answer{status, {}, "busy"};
    if (retryAfter != nullptr) {
        answer.headers.emplace_back("Retry-After", retryAfter);
    }
    return answer;
}

// What the walk does with busy answers, on pages asked for one at a time and in flight:
// the waits it asks of the clock, the requests each busy page gets, and the list.
TEST_F(WalkInFlight, BusyAnswersAreWaitedOut) {
    struct Case {
        const char* what;
        std::vector<BusyPage> busy;
        sample::ScriptedAnswer answer;
        std::vector<long> waits;    // asked of the clock, each at most this and over half of it
        std::vector<int> requests;  // of each busy page, in the order of `busy`
        std::vector<int> failed;
        bool stoppedEarly = false;
    };
    const Case cases[] = {
        {"429 before the page size is known", {{1, 1}}, BusyAnswer(429, "1"), {1000}, {2}, {}},
        {"429 on a page in flight", {{5, 1}}, BusyAnswer(429, "1"), {1000}, {2}, {}},
        {"three busy pages in a row are no failures",
         {{4, 1}, {5, 1}, {6, 1}},
         BusyAnswer(503, "1"),
         {1000},  // the three come in together, so one wait covers them
         {2, 2, 2},
         {}},
        {"503 naming no wait, three times: a doubling wait",
         {{3, 3}},
         BusyAnswer(503, nullptr),
         {1000, 2000, 4000},
         {4},
         {}},
        {"the longest wait asked", {{3, 1}}, BusyAnswer(429, "60"), {60000}, {2}, {}},
        {"a wait too long fails the page at once", {{3, 1}}, BusyAnswer(429, "61"), {}, {1}, {3}},
        {"busy for ever: the page fails after its fifth busy answer",
         {{3, 99}},
         BusyAnswer(429, "0"),
         {},
         {service::kBusyAnswersWaitedOut + 1},
         {3}},
        {"three pages busy for ever: the walk stops, as after any three failed pages",
         {{3, 99}, {4, 99}, {5, 99}},
         BusyAnswer(429, "0"),
         {},
         {5, 5, 5},
         {3, 4, 5},
         true},
    };
    for (const auto& c : cases) {
        Service().ClearFaults();
        const BusySinger singer(c.busy, c.answer);
        testing::EventLog log;
        testing::FakeClock clock(log);
        const Listed listed = List("48151623", &clock);

        std::vector<std::string> rows;
        for (const Recording& row : listed.outcome.rows) {
            rows.push_back(row.name);
        }
        std::vector<std::string> expectedRows;
        const int end = c.stoppedEarly ? c.failed.front() : 12;
        for (int page = 0; page < end; ++page) {
            if (std::find(c.failed.begin(), c.failed.end(), page) == c.failed.end()) {
                expectedRows.push_back("p" + std::to_string(page));
            }
        }
        EXPECT_EQ(rows, expectedRows) << c.what;
        EXPECT_EQ(listed.outcome.end, c.failed.empty() ? FetchEnd::Listed : FetchEnd::Incomplete)
            << c.what;
        EXPECT_EQ(listed.outcome.walk.stoppedEarly, c.stoppedEarly) << c.what;
        std::vector<int> failed;
        for (const service::FailedPage& page : listed.outcome.walk.failedPages) {
            failed.push_back(page.index);
            EXPECT_EQ(page.reason, "HTTP " + std::to_string(c.answer.status)) << c.what;
        }
        EXPECT_EQ(failed, c.failed) << c.what;
        for (std::size_t i = 0; i < c.busy.size(); ++i) {
            EXPECT_EQ(singer.Requests(c.busy[i].page), c.requests[i])
                << c.what << ": page " << c.busy[i].page;
        }
        const std::vector<long> waits = Waits(log);
        ASSERT_EQ(waits.size(), c.waits.size()) << c.what;
        for (std::size_t i = 0; i < waits.size(); ++i) {
            EXPECT_LE(waits[i], c.waits[i]) << c.what;
            EXPECT_GT(waits[i], c.waits[i] / 2) << c.what;
        }
        std::string why;
        EXPECT_TRUE(AloneAfterTheFirstBusyAnswer(listed, c.busy.front().page, why))
            << c.what << ": " << why;
    }
}

// With full pages in flight, a busy answer (429 or 503) anywhere in the window is waited out
// and its page asked for again: the list is what one page at a time gives, and from the busy
// answer on every page is asked for alone, though every later page is full.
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
        Service().SetFault(PagePath(c.page), c.fault, 1);
        testing::EventLog log;
        testing::FakeClock clock(log);
        const Listed listed = List("20000004", &clock);
        ExpectAsExpected(singer, Expect(singer), c.what, listed);
        EXPECT_EQ(Service().RequestCount(PagePath(c.page)), 2) << c.what;
        EXPECT_EQ(Waits(log).size(), 1u) << c.what;

        std::string why;
        EXPECT_TRUE(AloneAfterTheFirstBusyAnswer(listed, c.page, why)) << c.what << ": " << why;
        EXPECT_EQ(listed.mostOutstanding, service::kPagesInFlight)
            << c.what << ": pages were in flight before it";
    }
}

// A service that answers one song-list request at a time and tells the others to come back
// in a second: the walk, on a real clock, lists every work, as one page at a time would.
TEST_F(WalkInFlight, AServiceThatAnswersOneRequestAtATimeGivesTheWholeList) {
    sample::Singer singer;
    singer.id = "30000700";
    singer.nickname = "x";
    singer.pageSize = 20;
    for (int i = 0; i < 203; ++i) {  // ten full pages and one of three
        sample::Work work;
        work.workId = std::to_string(930070000 + i);
        work.songName = "w" + std::to_string(i);
        singer.works.push_back(work);
    }
    Service().AddSinger(singer);
    Service().SetFault(kWalkPath, Fault::BusyWhenOverlapped);
    Service().SetDelay(kWalkPath, 20ms);  // each answer under way long enough to be overlapped
    const Listed listed = List(singer.id);
    ExpectAsExpected(singer, Expect(singer), "one request at a time", listed);
    EXPECT_EQ(listed.outcome.rows.size(), 203u);
    EXPECT_GT(Service().RequestCount(kWalkPath), listed.requests)
        << "no page was told to come back: the walk never overlapped its requests";
}

// Closing the window while the walk waits out a busy answer ends the wait: the walk asks
// for nothing more, and the run ends.
TEST_F(WalkInFlight, ShutdownEndsTheWaitForABusyPage) {
    Service().SetRetryAfter(30);
    Service().SetFault(PagePath(2), Fault::ServiceUnavailable);
    testing::EventLog log;
    testing::RecordingWindow window(log, Gb("http://changba.com/u/20000004"));
    testing::ManualClock clock(log);
    Core core(window, testing::ClientOptions(), &clock);
    OnFetchClicked(core.Pipeline());
    ASSERT_TRUE(testing::WaitFor([&] { return clock.Waiting() == 1; }))
        << "the walk never waited for the busy page";
    const std::vector<long> waits = Waits(log);
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_LE(waits[0], 30000);
    EXPECT_GT(waits[0], 15000);
    core.Shutdown();
    EXPECT_FALSE(core.Pipeline().gate.Active());
    EXPECT_EQ(Service().RequestCount(PagePath(2)), 1) << "asked for again after the shutdown";
}

}  // namespace
}  // namespace brelloq
