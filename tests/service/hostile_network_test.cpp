// A hostile network against the fetch and the client: silent and dripping peers, lying
// pages, redirects off the service. Each case ends in bounded time with an outcome that
// says what happened: a list that may be incomplete says so.

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "service/http_client.h"
#include "service/http_headers.h"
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
using Events = std::vector<std::string>;

constexpr char kWalkPath[] = "/member/personcenter/loadmore.php";
constexpr char kFirstPagePath[] = "/member/personcenter/loadmore.php?pageNum=0&";

// A listener somewhere other than the service, which counts who knocks.
class Bystander {
  public:
    explicit Bystander(const char* address) {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        inet_pton(AF_INET, address, &at.sin_addr);
        // sin_port is left zero, so bind takes any free port on that address; getsockname then
        // writes the chosen port back into at, and length must hold the size of at before that
        // call.
        socklen_t length = sizeof at;
        ::bind(socket_, reinterpret_cast<sockaddr*>(&at), sizeof at);
        ::listen(socket_, 64);
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&at), &length);
        // The kernel reports the port in network byte order, so it is converted before being kept
        // and put into the address text.
        port_ = ntohs(at.sin_port);
        ::fcntl(socket_, F_SETFL, O_NONBLOCK);
        // Text in host:port form, ready to go into a URL or a connect-to mapping.
        address_ = std::string(address) + ":" + std::to_string(port_);
    }
    ~Bystander() { ::close(socket_); }
    Bystander(const Bystander&) = delete;
    Bystander& operator=(const Bystander&) = delete;

    const std::string& Address() const { return address_; }
    int Port() const { return port_; }

    // Connections made to it so far.
    int Knocks() {
        // Accepts every connection waiting at the time of the call, closes it at once and counts
        // it. The loop ends at the first failing accept, which on this non-blocking socket means
        // the queue is empty.
        for (int client; (client = ::accept(socket_, nullptr, nullptr)) >= 0;) {
            ::close(client);
            ++knocks_;
        }
        return knocks_;
    }

  private:
    int socket_ = -1;
    int port_ = 0;
    // Counts across calls, so each Knocks returns the running total, not just the connections
    // drained by that call.
    int knocks_ = 0;
    std::string address_;
};

// Registers a singer whose pages the sample service serves as the given strings, one per page
// number in order. The nickname is fixed because these tests only look at the songs.
void AddRawSinger(const std::string& id, std::vector<std::string> pages) {
    sample::Singer singer;
    singer.id = id;
    singer.nickname = "x";
    singer.rawPages = std::move(pages);
    Service().AddSinger(std::move(singer));
}

// A song-list record as the service writes it, with the name given as it stands in the page.
std::string Record(const std::string& workId, const std::string& nameInPage,
                   const std::string& extra = {}) {
    // Plain concatenation with no escaping, so nameInPage lands in the page byte for byte, escapes
    // included. Text in extra goes just before the closing brace, so it has to begin with a comma,
    // as in ,"tags":[].
    return R"({"workid":")" + workId + R"(","songname":")" + nameInPage +
           R"(","ismv":"style='display:none'")" + extra + "}";
}

// The window and the clock both write to the same log, so one call to Matching sees the status
// lines of a fetch together.
class HostileNetwork : public testing::SampleServiceTest {
  protected:
    testing::EventLog log;
    testing::RecordingWindow window{log};
    testing::FakeClock clock{log};

    // A whole fetch; the walk's report and how long it took.
    std::pair<service::WalkReport, std::chrono::milliseconds> Fetch(
        const std::string& id, CurlHttpClient::Options options) {
        // A new core for each fetch, built from these client options, so one case's client
        // settings and state do not carry into the next.
        Core core(window, std::move(options), &clock);
        window.SetAddress(Gb("http://changba.com/u/" + id));
        const auto start = std::chrono::steady_clock::now();
        OnFetchClicked(core.Pipeline());
        // The work can go on after the click handler returns, so the test waits for the gate to go
        // idle. The time measured includes that wait, which makes it the length of the whole
        // fetch.
        EXPECT_TRUE(core.Pipeline().gate.WaitUntilIdle(testing::kWorkLimit))
            << "the work did not end within a minute";
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        // Read only after the gate is idle, so the report is final.
        return {core.Pipeline().state.walk.report, took};
    }
};

TEST_F(HostileNetwork, TheWalkNeverCallsAFailedListComplete) {
    // A second loopback address, on which the service does not listen. Any connection it gets came
    // from a redirect being followed off the service.
    Bystander elsewhere("127.0.0.2");
    struct Case {
        const char* name;
        std::string singer;
        std::function<void(CurlHttpClient::Options&)> arrange;
        std::size_t rows;
        int pagesRequested;
        // For example, in the mid-body reset case 6 = pages 0, 2 and 3 once each plus page 1 three
        // times. In the hang case 3 = three pages once each, since a silent peer is not retried.
        int requestsSeen;  // by the service: a broken page is tried three times
        std::size_t failedPages;
        bool stoppedEarly;
    };
    const Case cases[] = {
        {"a silent service: three failed pages, then the walk gives up", "20000003",
         [](auto&) { Service().SetFault(kWalkPath, Fault::Hang); }, 0, 3, 3, 3, true},
        {"a page that drips a byte a second is cut off", "48151623",
         [](auto& options) {
             Service().SetFault(kFirstPagePath, Fault::Drip);
             options.lowSpeedLimit = 1024;
             options.lowSpeedTime = 2s;
         },
         0, 2, 2, 1, false},
        {"a slow page is bounded in all", "48151623",
         [](auto& options) {
             // A one-second total limit cuts off the roughly three-second answer, however steadily
             // its bytes come.
             Service().SetFault(kFirstPagePath, Fault::Trickle);  // about 3 s
             options.totalTimeout = 1000ms;
         },
         0, 2, 2, 1, false},
        {"an error status is a failed page", "20000003",
         [](auto&) { Service().SetFault(kFirstPagePath, Fault::Http500); }, 40, 4, 4, 1, false},
        {"a page redirected off the service is not followed", "48151623",
         [&](auto&) {
             // If the walk followed this redirect, the bystander would count a knock, and the
             // check after the loop requires zero.
             Service().SetRedirect(kFirstPagePath, "http://" + elsewhere.Address() + "/x");
         },
         0, 2, 2, 1, false},
        {"one failed page among good ones", "20000003",
         [](auto&) {
             Service().SetFault("/member/personcenter/loadmore.php?pageNum=1&",
                                Fault::ResetMidBody);
         },
         40, 4, 6, 1, false},
    };
    for (const auto& c : cases) {
        // Faults, request counts and the log are all reset so that each case's checks see only its
        // own fetch.
        Service().ClearFaults();
        Service().ResetCounters();
        log.Clear();
        auto options = testing::ClientOptions();
        c.arrange(options);
        const auto [walk, took] = Fetch(c.singer, options);
        EXPECT_EQ(window.Rows().size(), c.rows) << c.name;
        // Pages past the last one read may be asked for too, up to three.
        EXPECT_GE(Service().RequestCount(kWalkPath), c.requestsSeen) << c.name;
        EXPECT_LE(Service().RequestCount(kWalkPath), c.requestsSeen + 3) << c.name;
        EXPECT_EQ(walk.pagesRequested, c.pagesRequested) << c.name;
        EXPECT_EQ(walk.failedPages.size(), c.failedPages) << c.name;
        EXPECT_EQ(walk.stoppedEarly, c.stoppedEarly) << c.name;
        // Every case, stopped early or not, must log exactly these two status lines in this order.
        // A single failed page is enough to produce them.
        EXPECT_EQ(log.Matching("status"),
                  (Events{"status 列表可能不完整", "status 右键即可复制信息"}))
            << c.name;
        // The fetch button has to be usable again once the work ends, whatever failed.
        EXPECT_TRUE(window.ButtonEnabled()) << c.name;
        EXPECT_LT(took, 10s) << c.name;
        // Prints one row of a timing table for each case, so the run shows how long each hostile
        // peer held the walk.
        std::printf("| walk | %s | %lld ms |\n", c.name, static_cast<long long>(took.count()));
    }
    // Checked after all cases, so a connection from any of them, not only the redirect case, would
    // show up here.
    EXPECT_EQ(elsewhere.Knocks(), 0) << "no connection off the service";
}

// Only failed pages in a row end a walk: failures spread among good pages are reported,
// and the walk goes on to the end.
TEST_F(HostileNetwork, OnlyThreeFailedPagesInARowEndTheWalk) {
    constexpr char kManyPages[] = "20000004";  // 101 full pages of 20
    struct Case {
        const char* name;
        std::vector<int> failing;  // pageNum
        int pagesRequested;
        bool stoppedEarly;
    };
    const Case cases[] = {
        {"failed, good, failed, good, failed", {0, 2, 4}, 100, false},
        {"two in a row, twice, and a third pair", {0, 1, 3, 4, 6, 7}, 100, false},
        {"three in a row at the start", {0, 1, 2}, 3, true},
        {"two, a good one, then three", {0, 1, 3, 4, 5}, 6, true},
        {"three in a row further on", {10, 11, 12}, 13, true},
    };
    for (const auto& c : cases) {
        Service().ClearFaults();
        log.Clear();
        for (const int page : c.failing) {
            // One fault key per failing page, each ending in the pageNum value and its ampersand.
            Service().SetFault(std::string(kWalkPath) + "?pageNum=" + std::to_string(page) + "&",
                               Fault::Http500);
        }
        const auto [walk, took] = Fetch(kManyPages, testing::ClientOptions());
        std::vector<int> failed;
        for (const auto& page : walk.failedPages) {
            failed.push_back(page.index);
        }
        EXPECT_EQ(failed, c.failing) << c.name;
        EXPECT_EQ(walk.pagesRequested, c.pagesRequested) << c.name;
        EXPECT_EQ(walk.stoppedEarly, c.stoppedEarly) << c.name;
        // For example, {0, 2, 4}: 100 requested minus 3 failed leaves 97 good pages, or 1940 rows.
        // In the stop cases, {0, 1, 3, 4, 5}: the good page 2 breaks the run, pages 3 to 5 end the
        // walk after 6 requests, and 1 good page leaves 20 rows.
        const std::size_t goodPages = static_cast<std::size_t>(c.pagesRequested) - c.failing.size();
        EXPECT_EQ(window.Rows().size(), goodPages * 20) << c.name;
        EXPECT_EQ(log.Matching("status"),
                  (Events{"status 列表可能不完整", "status 右键即可复制信息"}))
            << c.name;
    }
}

// The end-of-list mark is JSON structure: an empty array ends the walk, the two characters
// inside a name do not.
TEST_F(HostileNetwork, TheEmptyListMarkIsStructureNotText) {
    struct Case {
        const char* name;
        std::vector<std::string> pages;
        Events rows;
        int pagesRequested;
    };
    // With no empty array inside them, N given pages lead to N + 1 pages requested: the page after
    // the last one given is the one that ends the walk. A page that holds an empty array ends the
    // walk itself and gives no rows.
    const Case cases[] = {
        {"\"[]\" as a song name",
         {"[" + Record("1", "[]") + "," + Record("2", "a[]b") + "]", "[" + Record("3", "c") + "]"},
         {"[]|1|音乐", "a[]b|2|音乐", "c|3|音乐"},
         3},
        {"brackets written as escapes inside a name",
         {"[" + Record("1", R"(\u005b\u005d)") + "]", "[" + Record("2", "d") + "]"},
         {"[]|1|音乐", "d|2|音乐"},
         3},
        {"an escaped quote before the brackets stays inside the name",
         {"[" + Record("1", R"(q\"[])") + "]", "[" + Record("2", "e") + "]"},
         {R"(q\|1|音乐)", "e|2|音乐"},
         3},
        {"an empty array in a record ends the walk, as the page's mark",
         {"[" + Record("1", "kept") + "]", "[" + Record("2", "dropped", R"(,"tags":[])") + "]"},
         {"kept|1|音乐"},
         2},
        {"the plain end page", {"[" + Record("1", "only") + "]"}, {"only|1|音乐"}, 2},
    };
    // Each case registers a new singer, so each needs its own id.
    int id = 30000201;
    for (const auto& c : cases) {
        Service().ResetCounters();
        log.Clear();
        AddRawSinger(std::to_string(id), c.pages);
        const auto [walk, took] = Fetch(std::to_string(id++), testing::ClientOptions());
        EXPECT_EQ(window.RowsUtf8(), c.rows) << c.name;
        EXPECT_EQ(walk.pagesRequested, c.pagesRequested) << c.name;
        EXPECT_LE(Service().RequestCount(kWalkPath), c.pagesRequested + 3) << c.name;
        // A walk ended by the empty-list mark is complete, so it logs no status line at all.
        EXPECT_TRUE(walk.Complete()) << c.name;
        EXPECT_EQ(log.Matching("status"), Events{}) << c.name;
    }
}

TEST_F(HostileNetwork, ALineBreakInANameKeepsEveryRowWhole) {
    // The name carries an escaped line feed and carriage return. Each one becomes a space in the
    // row, so the second row reads "b b2 " and no row is split.
    AddRawSinger("30000301", {"[" + Record("w1", "a") + "," + Record("w2", R"(b\u000ab2\u000d)") +
                              "," + Record("w3", "c") + "]"});
    Fetch("30000301", testing::ClientOptions());
    EXPECT_EQ(window.RowsUtf8(), (Events{"a|w1|音乐", "b b2 |w2|音乐", "c|w3|音乐"}));
}

TEST_F(HostileNetwork, RedirectsStayOnTheService) {
    Bystander elsewhere("127.0.0.2");
    Bystander sameMachine("127.0.0.1");
    auto options = testing::ClientOptions();
    // Requests for the service's subdomain on port 80 go to sameMachine. That listener accepts but
    // never answers, so a followed redirect there reaches it without getting a body.
    options.connectTo.push_back("media.changba.com:80:" + sameMachine.Address());
    const std::string kPage =
        "http://changba.com/member/personcenter/loadmore.php?pageNum=0&type=0&userid=48151623";
    struct Case {
        const char* name;
        std::string location;
        bool followed;
    };
    const Case cases[] = {
        {"another page of the service", "/member/personcenter/loadmore.php?pageNum=1&x", true},
        {"a subdomain of the service", "http://media.changba.com/x", true},
        {"an IP address", "http://" + elsewhere.Address() + "/x", false},
        {"another port of this machine",
         "http://127.0.0.1:" + std::to_string(sameMachine.Port()) + "/", false},
        {"a look-alike host", "http://changba.com.evil.example/x", false},
        {"a host that ends like the service's", "http://evilchangba.com/x", false},
        {"the service's name as a user name", "http://changba.com@" + elsewhere.Address() + "/x",
         false},
        {"over TLS to another host", "https://" + elsewhere.Address() + "/x", false},
    };
    for (const auto& c : cases) {
        Service().ClearFaults();
        Service().SetRedirect(kFirstPagePath, c.location);
        CurlHttpClient http(options);
        const HttpResponse response = http.Fetch(kPage);
        if (c.followed) {
            // The subdomain gets no answer, so its request may fail. It passes as long as the
            // failure is not the off-service error.
            EXPECT_TRUE(response.complete || response.error.find("not on") == std::string::npos)
                << c.name << ": " << response.error;
        } else {
            EXPECT_FALSE(response.complete) << c.name;
            EXPECT_NE(response.error.find("redirected to"), std::string::npos) << c.name;
        }
    }
    EXPECT_EQ(elsewhere.Knocks(), 0) << "no connection to another host";
    // Exactly one knock, from the one off-page redirect that was followed. The other port on this
    // machine was never connected to.
    EXPECT_EQ(sameMachine.Knocks(), 1) << "only the subdomain's request reached it";
}

TEST(HostCheck, OnlyTheServiceAndItsSubdomains) {
    struct Case {
        const char* address;
        bool onService;
    };
    const Case cases[] = {
        {"http://changba.com/u/1", true},
        {"https://CHANGBA.COM/u/1", true},
        {"http://media.changba.com/a.mp3", true},
        {"http://changba.com./u/1", true},
        {"http://evilchangba.com/u/1", false},
        {"http://changba.com.evil.example/u/1", false},
        {"http://changba.com@evil.example/u/1", false},
        {"http://127.0.0.1/u/1", false},
        {"http://[::1]/u/1", false},
        {"ftp://changba.com/u/1", false},
        {"changba.com/u/1", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // Host names match without regard to case, and a single trailing dot is accepted. Text
        // before an at sign is not the host, and an address without a scheme, with another scheme,
        // with an IP literal or empty is never on the service.
        EXPECT_EQ(IsAddressOnHost(c.address, "changba.com"), c.onService) << c.address;
    }
}

TEST(RetryAfter, ReadWithoutOverflow) {
    constexpr std::int64_t kNow = 1'700'000'000;  // 2023-11-14 22:13:20 UTC
    struct Case {
        const char* value;
        std::optional<std::int64_t> seconds;
    };
    const Case cases[] = {
        {"5", 5},
        {" 120 ", 120},
        {"0", 0},
        {"3600", 3600},
        {"99999999999999999999", 1'000'000'000},
        {"9223372036854775808", 1'000'000'000},
        {"-1", std::nullopt},
        {"5s", std::nullopt},
        {"", std::nullopt},
        {"Tue, 14 Nov 2023 22:13:50 GMT", 30},
        {"Tue, 14 Nov 2023 22:00:00 GMT", 0},
        {"Tuesday, 14-Nov-23 22:13:50 GMT", 30},  // the obsolete forms a recipient reads too
        {"Tue Nov 14 22:13:50 2023", 30},
        {"Tue, 14 Nov 2023 22:13:50 UTC", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseRetryAfter(c.value, kNow);
        // Both sides are compared as optional counts, so the rejected cases and the read ones
        // share one check.
        EXPECT_EQ(parsed ? std::optional(parsed->count()) : std::nullopt, c.seconds) << c.value;
    }
}

TEST(EmptyListMark, JudgedOnThePageAsItArrived) {
    // The test is run on the raw page text. An empty string and an array with a space inside, "[
    // ]", do not count as the mark.
    EXPECT_TRUE(service::HoldsEmptyList("[]"));
    EXPECT_TRUE(service::HoldsEmptyList(R"([{"a":"x","tags":[]}])"));
    EXPECT_FALSE(service::HoldsEmptyList(R"([{"songname":"[]"}])"));
    EXPECT_FALSE(service::HoldsEmptyList(R"([{"songname":"\"[]"}])"));
    EXPECT_FALSE(service::HoldsEmptyList(R"([{"songname":"\\u005b\\u005d"}])"));
    EXPECT_FALSE(service::HoldsEmptyList(""));
    EXPECT_FALSE(service::HoldsEmptyList("[ ]"));
}

}  // namespace
}  // namespace brelloq
