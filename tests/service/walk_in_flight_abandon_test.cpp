// The walk with pages in flight leaving requests that never answer: those past the end of
// the list abandoned when the end mark is read, and every one ended when the window closes.

#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

#include "service/walk_in_flight_fixture.h"
#include "shell/core.h"
#include "support/recording_window.h"
#include "text/charset.h"

namespace brelloq {
namespace {

using namespace std::chrono_literals;
using sample::Fault;
using testing::Service;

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
