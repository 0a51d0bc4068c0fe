// The walk with pages in flight and a busy answer (429 or 503): from then on it asks for
// one page at a time, whatever the pages after it would teach it.

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "service/walk_in_flight_fixture.h"

namespace brelloq {
namespace {

using namespace std::chrono_literals;
using sample::Fault;
using testing::Service;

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

}  // namespace
}  // namespace brelloq
