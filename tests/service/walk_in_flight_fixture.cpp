// What a walk of one page at a time must come to, worked out without any walk, and a
// singer's list as the walk with pages in flight gives it.

#include "service/walk_in_flight_fixture.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "service/song_walk.h"
#include "text/charset.h"

namespace brelloq {
namespace {

using namespace std::chrono_literals;
using testing::Service;

std::string PageAddress(int page, const std::string& userId) {
    return "http://changba.com/member/personcenter/loadmore.php?pageNum=" + std::to_string(page) +
           "&type=0&userid=" + userId;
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

}  // namespace

std::string PagePath(int page) {
    return std::string(kWalkPath) + "?pageNum=" + std::to_string(page) + "&";
}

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

Expected Expect(const sample::Singer& singer, const std::set<int>& failing) {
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

Listed List(const std::string& homepageId, Clock* clock) {
    LetTheServiceSettle();
    Service().ResetCounters();
    CurlHttpClient curl(testing::ClientOptions());
    RecordingClient http(curl);
    Listed listed;
    SteadyClock steady;
    listed.outcome =
        ListSinger(http, Gb("http://changba.com/u/" + homepageId), clock ? *clock : steady);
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

}  // namespace brelloq
