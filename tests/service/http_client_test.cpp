// The HTTP client against a real server on loopback, plain and TLS.

#include "service/http_client.h"

#include <chrono>
#include <future>
#include <thread>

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

TEST_F(HttpClientTest, CancelAllReturnsPromptlyFromASilentPeer) {
    Service().SetFault(kFirstPagePath, Fault::Hang);
    auto options = ClientOptions();
    options.lowSpeedTime = 30s;
    CurlHttpClient http(options);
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

}  // namespace
}  // namespace brelloq
