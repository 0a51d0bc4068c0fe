// The walk with pages in flight, against what a walk of one page at a time must come to,
// worked out without any walk from the singer's own pages (its works cut into pages of its
// page size) and the pages made to fail: the same list, the same failed pages and the same
// report, on singers of 1, 7, 20 and 30 works a page, with the end of the list and failures
// anywhere in the window of requests. And when the walk asks ahead (walk_in_flight_busy_test
// and walk_in_flight_abandon_test hold busy answers and requests that never answer).

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/song_walk.h"
#include "service/walk_in_flight_fixture.h"

namespace brelloq {
namespace {

using sample::Fault;
using testing::Service;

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

// After a page with fewer works than the page size, the last before the end mark, nothing
// is asked for ahead: the walk asks for no page beyond those in flight when it read it. A
// singer of `full` pages of 20 and one of 5: one page at a time until two full pages teach
// the page size, then four in flight, so the short page is read with pages up to three past
// it asked for, the end mark among them, and no page more is asked for.
TEST_F(WalkInFlight, AfterAShortPageNothingIsAskedForAhead) {
    for (int full = 0; full <= 6; ++full) {
        sample::Singer singer;
        singer.id = std::to_string(30000800 + full);
        singer.nickname = "x";
        singer.pageSize = 20;
        for (int i = 0; i < full * 20 + 5; ++i) {
            sample::Work work;
            work.workId = std::to_string(930080000 + full * 1000 + i);
            work.songName = "w" + std::to_string(i);
            singer.works.push_back(work);
        }
        Service().AddSinger(singer);
        const std::string what = std::to_string(full) + " full pages, then a short one";
        const Listed listed = List(singer.id);
        ExpectAsExpected(singer, Expect(singer), what, listed);

        std::set<int> asked;
        for (const std::string& event : listed.events) {
            if (event[0] == 'S') {
                asked.insert(std::stoi(event.substr(1)));
            }
        }
        const int lastAsked = full < 2 ? full + 1 : full + 3;
        std::set<int> expected;
        for (int page = 0; page <= lastAsked; ++page) {
            expected.insert(page);
        }
        EXPECT_EQ(asked, expected) << what;
        EXPECT_EQ(Service().RequestCount(PagePath(lastAsked + 1)), 0) << what;
    }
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

}  // namespace
}  // namespace brelloq
