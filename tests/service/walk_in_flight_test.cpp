// The walk with pages in flight against the same walk asking for one page at a time: the
// same list, the same failed pages and the same report, whatever order the answers come in,
// with the end of the list, failures and busy answers anywhere in the window of requests.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "app/core.h"
#include "app/listing.h"
#include "service/song_walk.h"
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

// The client as it is, but a walk on it asks for one page at a time.
class OneAtATimeClient final : public HttpClient {
  public:
    explicit OneAtATimeClient(HttpClient& inner) : inner_(inner) {}
    HttpResponse Fetch(const std::string& address) override { return inner_.Fetch(address); }
    std::unique_ptr<HttpFlight> Flight(int) override { return OneAtATime(*this); }

  private:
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

struct Listed {
    FetchOutcome outcome;
    int requests = 0;  // song-list pages the service was asked for (a retry counts once)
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

Listed ListWith(HttpClient& http, const std::string& homepageId) {
    LetTheServiceSettle();
    Service().ResetCounters();
    Listed listed{ListSinger(http, Gb("http://changba.com/u/" + homepageId)), 0};
    LetTheServiceSettle();
    std::set<std::string> pages;
    for (const std::string& target : Service().Requests()) {
        if (target.starts_with(kWalkPath)) {
            pages.insert(target);
        }
    }
    listed.requests = static_cast<int>(pages.size());
    return listed;
}

// The walk in flight and the walk of one page at a time, on the service as it is set up.
void ExpectTheSameAsOneAtATime(const std::string& homepageId, const std::string& what) {
    CurlHttpClient curl(testing::ClientOptions());
    OneAtATimeClient oneAtATime(curl);
    const Listed reference = ListWith(oneAtATime, homepageId);
    const Listed inFlight = ListWith(curl, homepageId);

    EXPECT_EQ(inFlight.outcome.end, reference.outcome.end) << what;
    EXPECT_EQ(inFlight.outcome.rows, reference.outcome.rows) << what;
    const service::WalkReport& a = inFlight.outcome.walk;
    const service::WalkReport& b = reference.outcome.walk;
    EXPECT_EQ(a.pagesRequested, b.pagesRequested) << what;
    EXPECT_EQ(a.stoppedEarly, b.stoppedEarly) << what;
    ASSERT_EQ(a.failedPages.size(), b.failedPages.size()) << what;
    for (std::size_t i = 0; i < a.failedPages.size(); ++i) {
        EXPECT_EQ(a.failedPages[i].index, b.failedPages[i].index) << what;
        EXPECT_EQ(a.failedPages[i].address, b.failedPages[i].address) << what;
        EXPECT_EQ(a.failedPages[i].reason, b.failedPages[i].reason) << what;
    }
    // One page at a time asks for exactly the pages read; in flight, at most three more,
    // and never a page past 99.
    EXPECT_EQ(reference.requests, b.pagesRequested) << what;
    EXPECT_GE(inFlight.requests, reference.requests) << what;
    EXPECT_LE(inFlight.requests, std::min(reference.requests + 3, 100)) << what;
    EXPECT_EQ(Service().RequestCount(PagePath(100)), 0) << what;
}

class WalkInFlight : public testing::SampleServiceTest {};

TEST_F(WalkInFlight, EveryFixtureSingerListsAsBefore) {
    const std::vector<std::string> ids = FixtureIds();
    ASSERT_GE(ids.size(), 11u);
    for (const std::string& id : ids) {
        ExpectTheSameAsOneAtATime(id, "singer " + id);
    }
}

// Failures placed where the window of requests in flight begins and ends, and three in a
// row across two windows, on the singer of 101 pages.
TEST_F(WalkInFlight, FailedPagesAnywhereInTheWindow) {
    struct Case {
        const char* what;
        std::vector<int> failing;
        Fault fault;
    };
    const Case cases[] = {
        {"the first page, before the walk widens", {0}, Fault::Http500},
        {"the first and last of the first window", {1, 4}, Fault::Http500},
        {"three in a row across two windows", {3, 4, 5}, Fault::Http500},
        {"broken connections, tried again", {2, 6}, Fault::ResetMidBody},
        {"the last pages before the cap", {97, 98, 99}, Fault::Http500},
    };
    for (const auto& c : cases) {
        Service().ClearFaults();
        for (const int page : c.failing) {
            Service().SetFault(PagePath(page), c.fault);
        }
        ExpectTheSameAsOneAtATime("20000004", c.what);
    }
}

// The end of the list at every place in the window of requests in flight.
TEST_F(WalkInFlight, TheEndOfTheListAnywhereInTheWindow) {
    for (int pages = 1; pages <= 6; ++pages) {
        sample::Singer singer;
        singer.id = std::to_string(30000500 + pages);
        singer.nickname = "x";
        for (int page = 0; page < pages; ++page) {
            singer.rawPages.push_back(R"([{"workid":")" + std::to_string(page) +
                                      R"(","songname":"p)" + std::to_string(page) +
                                      R"(","ismv":"style='display:none'"}])");
        }
        Service().AddSinger(singer);
        ExpectTheSameAsOneAtATime(singer.id, std::to_string(pages) + " pages before the end");
    }
}

// A busy answer brings the walk back to one request at a time: every page asked for after
// it arrives alone at the service. The list stays what a walk of one page at a time makes.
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
    CurlHttpClient curl(testing::ClientOptions());
    const Listed listed = ListWith(curl, "48151623");
    EXPECT_EQ(listed.outcome.end, FetchEnd::Incomplete);
    EXPECT_EQ(listed.outcome.rows.size(), 11u) << "pages 0 and 2 to 11";
    ASSERT_EQ(listed.outcome.walk.failedPages.size(), 1u);
    EXPECT_EQ(listed.outcome.walk.failedPages[0].reason, "HTTP 429");
    EXPECT_EQ(overlaps, std::vector<std::string>{}) << "asked for while another was in flight";
    EXPECT_LE(listed.requests, 13 + 3);

    ExpectTheSameAsOneAtATime("48151623", "the same, against one page at a time");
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
