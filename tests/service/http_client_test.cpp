// The HTTP client against a real server on loopback, plain and TLS.

#include "service/http_client.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "support/sample_service_env.h"

namespace brelloq {
namespace {

using namespace std::chrono_literals;
using sample::Fault;
using testing::ClientOptions;
using testing::Service;

constexpr char kHomepage[] = "https://changba.com/u/48151623";
constexpr char kFirstPage[] =
    "http://changba.com/member/personcenter/loadmore.php?pageNum=0&type=0&userid=48151623";
constexpr char kFirstPagePath[] = "/member/personcenter/loadmore.php?pageNum=0&";

class HttpClientTest : public testing::SampleServiceTest {};

TEST_F(HttpClientTest, GetsPlainAndTlsBodies) {
    CurlHttpClient http(ClientOptions());
    EXPECT_NE(http.Get(kHomepage).find("userid = '48151623'"), std::string::npos);
    EXPECT_EQ(http.Get(kFirstPage).front(), '[');
}

TEST_F(HttpClientTest, RefusesAnUntrustedCertificate) {
    auto options = ClientOptions();
    options.caFiles.clear();
    CurlHttpClient http(options);
    EXPECT_EQ(http.Get(kHomepage), "");
}

TEST_F(HttpClientTest, SequentialRequestsShareOneConnection) {
    CurlHttpClient http(ClientOptions());
    for (int i = 0; i < 10; ++i) {
        ASSERT_FALSE(http.Get(kFirstPage).empty());
    }
    EXPECT_EQ(http.ConnectionsOpened(), 1u);
    EXPECT_EQ(Service().ConnectionCount(), 1);
}

struct FaultCase {
    const char* name;
    Fault fault;
    bool bodyExpected;
    int attempts;  // requests the service sees
};

TEST_F(HttpClientTest, ATrickleArrivesWhole) {
    // A short answer, sent a few bytes at a time: slow but never stalled.
    constexpr char kPlayUrl[] =
        "http://changba.com/member/personcenter/loadplayurl.php?wid=900010001";
    CurlHttpClient http(ClientOptions());
    const HttpResponse first = http.Fetch(kPlayUrl);
    const Bytes whole = first.body;
    ASSERT_NE(whole.find("/s/900010001?"), std::string::npos) << whole << first.error;
    Service().SetFault("/member/personcenter/loadplayurl.php", Fault::Trickle);
    EXPECT_EQ(http.Get(kPlayUrl), whole);
    EXPECT_EQ(Service().RequestCount("/member/personcenter/loadplayurl.php"), 2);
}

TEST_F(HttpClientTest, Faults) {
    const FaultCase cases[] = {
        {"a complete error page is a body", Fault::Http500, true, 1},
        {"garbage is a body", Fault::Garbage, true, 1},
        {"reset mid-body is tried three times", Fault::ResetMidBody, false, 3},
        {"an empty reply is tried three times", Fault::CloseImmediately, false, 3},
        {"a body over the limit fails once", Fault::Oversized, false, 1},
        {"a peer that sends nothing times out once", Fault::Hang, false, 1},
    };
    for (const auto& c : cases) {
        Service().ClearFaults();
        Service().ResetCounters();
        Service().SetFault(kFirstPagePath, c.fault);
        CurlHttpClient http(ClientOptions());
        const Bytes body = http.Get(kFirstPage);
        EXPECT_EQ(!body.empty(), c.bodyExpected) << c.name;
        EXPECT_EQ(Service().RequestCount(kFirstPagePath), c.attempts) << c.name;
    }
}

// A server that sent more than it announced leaves the excess on the kept-alive connection,
// where the next answer should begin: the next request, by Fetch or in a flight, is tried
// once more on a new connection and gets its own answer. An error status on a reused
// connection is an answer, and is not asked for again.
TEST_F(HttpClientTest, ARequestAfterAnOverlongAnswerGetsItsOwn) {
    const std::pair<const char*, std::function<HttpResponse(CurlHttpClient&, const std::string&)>>
        ways[] = {
            {"Fetch",
             [](CurlHttpClient& http, const std::string& address) { return http.Fetch(address); }},
            {"a flight",
             [](CurlHttpClient& http, const std::string& address) {
                 auto flight = http.Flight(2);
                 flight->Start(7, address);
                 return flight->Next().second;
             }},
        };
    for (const std::string scheme : {"http", "https"}) {
        for (const auto& [way, fetch] : ways) {
            const std::string what = scheme + ", " + way;
            const std::string homepage = scheme + "://changba.com/u/48151623";
            const std::string page = scheme + std::string(kFirstPage).substr(4);
            Service().ClearFaults();
            CurlHttpClient http(ClientOptions());
            const HttpResponse normal = http.Fetch(page);
            ASSERT_TRUE(normal.Succeeded()) << what << ": " << normal.error;

            Service().SetFault("/u/", Fault::Overlong, 1);
            const HttpResponse overlong = http.Fetch(homepage);
            EXPECT_TRUE(overlong.Succeeded()) << what << ": " << overlong.error;
            const HttpResponse next = fetch(http, page);
            EXPECT_TRUE(next.Succeeded()) << what << ": " << next.error;
            EXPECT_EQ(next.body, normal.body) << what;
            EXPECT_EQ(http.ConnectionsOpened(), 2u) << what;

            // Another page: the spoiled request above may reach the service's count late.
            constexpr char kSecondPagePath[] = "/member/personcenter/loadmore.php?pageNum=1&";
            const std::string second =
                scheme + "://changba.com" + kSecondPagePath + "type=0&userid=48151623";
            Service().ResetCounters();
            Service().SetFault(kSecondPagePath, Fault::Http500, 1);
            const HttpResponse error = fetch(http, second);
            EXPECT_EQ(error.status, 500) << what;
            EXPECT_EQ(Service().RequestCount(kSecondPagePath), 1) << what;
            EXPECT_EQ(http.ConnectionsOpened(), 2u) << what << ": the new connection was kept";
        }
    }
}

TEST_F(HttpClientTest, RedirectsStayOnHttp) {
    struct Case {
        const char* name;
        std::string location;
        bool followed;
    };
    const Case cases[] = {
        {"to another page of the service",
         "/member/personcenter/loadmore.php?pageNum=1&type=0&userid=48151623", true},
        {"to a local file", "file:///etc/passwd", false},
        {"to another scheme", "ftp://changba.com/x", false},
        {"in a loop", kFirstPage, false},
    };
    for (const auto& c : cases) {
        Service().ClearFaults();
        Service().SetRedirect(kFirstPagePath, c.location);
        CurlHttpClient http(ClientOptions());
        const Bytes body = http.Get(kFirstPage);
        EXPECT_EQ(!body.empty(), c.followed) << c.name;
        EXPECT_EQ(body.find("root:"), std::string::npos) << c.name;
    }
}

TEST_F(HttpClientTest, OnlyHttpAddressesAreRequested) {
    CurlHttpClient http(ClientOptions());
    for (const char* address : {"file:///etc/passwd", "ftp://changba.com/", "gopher://changba.com/",
                                "changba.com/u/1", ""}) {
        EXPECT_EQ(http.Get(address), "") << address;
    }
    EXPECT_EQ(Service().RequestCount(), 0);
}

// The tests' client, but one that waits for a silent peer far longer than a test runs: what
// ends its requests sooner is what the test is about.
CurlHttpClient::Options PatientWithSilentPeers() {
    auto options = ClientOptions();
    options.lowSpeedTime = 30s;
    return options;
}

TEST_F(HttpClientTest, CancelAllReturnsPromptlyFromASilentPeer) {
    Service().SetFault(kFirstPagePath, Fault::Hang);
    CurlHttpClient http(PatientWithSilentPeers());
    auto pending = std::async(std::launch::async, [&] { return http.Get(kFirstPage); });
    ASSERT_TRUE(testing::WaitFor([] { return Service().RequestCount(kFirstPagePath) > 0; }))
        << "the request never arrived";
    const auto cancelled = std::chrono::steady_clock::now();
    http.CancelAll();
    ASSERT_EQ(pending.wait_for(2s), std::future_status::ready);
    // Well under the client's one-second poll ceiling: the wake-up, not a time-out, ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, 900ms);
    EXPECT_EQ(pending.get(), "");
    EXPECT_EQ(http.Get(kFirstPage), "") << "requests after cancelling fail at once";
}

std::string PagePath(int page) {
    return "/member/personcenter/loadmore.php?pageNum=" + std::to_string(page) + "&";
}

std::string PageAddress(int page) {
    return "http://changba.com/member/personcenter/loadmore.php?pageNum=" + std::to_string(page) +
           "&type=0&userid=20000004";
}

// A flight's requests run together on one loop, each answered under its own key, on no
// more connections than the flight is wide, kept for the flight's next requests.
TEST_F(HttpClientTest, AFlightRunsItsRequestsTogether) {
    std::mutex mutex;
    std::condition_variable arrived;
    int active = 0;
    int mostActive = 0;
    Service().SetAnswer("/member/personcenter/loadmore.php", [&](const auto& request) {
        std::unique_lock lock(mutex);
        mostActive = std::max(mostActive, ++active);
        arrived.notify_all();
        // The first four wait for each other: answered only once all four are in (or, if
        // they never are, after ten seconds, and the count below says so).
        arrived.wait_for(lock, 10s, [&] { return mostActive == 4; });
        --active;
        const std::string page = request.target.substr(request.target.find("pageNum=") + 8, 2);
        return sample::ScriptedAnswer{200, {}, "page " + page};
    });
    CurlHttpClient http(ClientOptions());
    auto flight = http.Flight(4);
    for (int page = 10; page < 14; ++page) {
        flight->Start(page, PageAddress(page));
    }
    std::set<int> keys;
    for (int taken = 0; taken < 12; ++taken) {
        auto [key, response] = flight->Next();
        EXPECT_TRUE(response.Succeeded()) << key << ": " << response.error;
        EXPECT_EQ(response.body, "page " + std::to_string(key));
        keys.insert(key);
        if (taken < 8) {
            flight->Start(taken + 14, PageAddress(taken + 14));
        }
    }
    EXPECT_EQ(keys.size(), 12u);
    EXPECT_EQ(flight->InFlight(), 0);
    EXPECT_EQ(mostActive, 4);
    EXPECT_LE(http.ConnectionsOpened(), 4u);
    EXPECT_LE(Service().ConnectionCount(), 4);
}

// Redirects are followed and broken connections tried again inside a flight, as by Fetch.
TEST_F(HttpClientTest, AFlightFetchesAsFetchDoes) {
    Service().SetFault(PagePath(1), Fault::ResetMidBody);
    Service().SetRedirect(PagePath(2), PageAddress(3));
    CurlHttpClient http(ClientOptions());
    auto flight = http.Flight(4);
    for (int page = 0; page < 3; ++page) {
        flight->Start(page, PageAddress(page));
    }
    flight->Start(3, "file:///etc/passwd");
    std::map<int, HttpResponse> answers;
    for (int i = 0; i < 4; ++i) {
        auto [key, response] = flight->Next();
        answers[key] = std::move(response);
    }
    EXPECT_TRUE(answers[0].Succeeded());
    EXPECT_FALSE(answers[1].complete);
    EXPECT_FALSE(answers[1].error.empty());
    EXPECT_EQ(Service().RequestCount(PagePath(1)), 3) << "tried twice more";
    EXPECT_TRUE(answers[2].Succeeded()) << answers[2].error;
    EXPECT_NE(answers[2].body.find("900000060"), std::string::npos) << "page 3's works";
    EXPECT_FALSE(answers[3].complete);
    EXPECT_EQ(answers[3].error, "not an http or https address");
}

// An abandoned request ends at once and never comes out of Next; the rest go on.
TEST_F(HttpClientTest, AFlightAbandonsARequest) {
    Service().SetFault(PagePath(1), Fault::Hang);
    CurlHttpClient http(PatientWithSilentPeers());
    auto flight = http.Flight(4);
    flight->Start(0, PageAddress(0));
    flight->Start(1, PageAddress(1));
    auto [key, response] = flight->Next();
    EXPECT_EQ(key, 0);
    EXPECT_TRUE(response.Succeeded());
    flight->Abandon(1);
    EXPECT_EQ(flight->InFlight(), 0);
    flight->Start(2, PageAddress(2));
    const auto start = std::chrono::steady_clock::now();
    auto [next, answer] = flight->Next();
    EXPECT_EQ(next, 2);
    EXPECT_TRUE(answer.Succeeded());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "not held by the silent peer";
}

// CancelAll from another thread ends every request of a flight that waits on a silent
// peer, at once; a flight's requests after it fail at once.
TEST_F(HttpClientTest, CancelAllEndsAFlightPromptly) {
    Service().SetFault("/member/personcenter/loadmore.php", Fault::Hang);
    CurlHttpClient http(PatientWithSilentPeers());
    auto flight = http.Flight(4);
    for (int page = 0; page < 4; ++page) {
        flight->Start(page, PageAddress(page));
    }
    std::thread canceller([&] {
        testing::WaitFor([] { return Service().RequestCount(PagePath(3)) > 0; });
        http.CancelAll();
    });
    const auto start = std::chrono::steady_clock::now();
    std::set<int> keys;
    for (int i = 0; i < 4; ++i) {
        auto [key, response] = flight->Next();
        EXPECT_FALSE(response.complete) << key;
        EXPECT_EQ(response.error, "cancelled") << key;
        keys.insert(key);
    }
    canceller.join();
    EXPECT_EQ(keys.size(), 4u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "not held by the silent peers";
    flight->Start(4, PageAddress(4));
    EXPECT_EQ(flight->Next().second.error, "cancelled");
}

// Destroying a flight abandons what is still out, at once.
TEST_F(HttpClientTest, DestroyingAFlightReturnsPromptly) {
    Service().SetFault("/member/personcenter/loadmore.php", Fault::Hang);
    CurlHttpClient http(PatientWithSilentPeers());
    auto flight = http.Flight(4);
    for (int page = 0; page < 6; ++page) {
        flight->Start(page, PageAddress(page));
    }
    const auto start = std::chrono::steady_clock::now();
    flight.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "not held by the silent peers";
    Service().ClearFaults();
    EXPECT_FALSE(http.Get(PageAddress(0)).empty()) << "the client goes on";
}

}  // namespace
}  // namespace brelloq
