// The HTTP client against the sample service in another process, plain and TLS, on the
// platform's own TLS (OpenSSL on Linux, Schannel on Windows). The paths under /remote/ and
// /u/70000001 answer as tests/remote/with-sample-service's rules make them.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "download/part_file.h"
#include "remote/remote_service.h"
#include "service/http_client.h"

namespace brelloq {
namespace {

using namespace std::chrono_literals;
using remote::ClientOptions;

constexpr char kHomepage[] = "https://changba.com/u/48151623";
// The same singer's first list page over plain HTTP, so the two addresses cover both schemes.
constexpr char kFirstPage[] =
    "http://changba.com/member/personcenter/loadmore.php?pageNum=0&type=0&userid=48151623";

// A certificate authority the service has nothing to do with.
constexpr char kUnrelatedCa[] = R"(-----BEGIN CERTIFICATE-----
MIIByzCCAXGgAwIBAgIUYWj0hNhk52pvzOwcWwdv5uSawjYwCgYIKoZIzj0EAwIw
MjEWMBQGA1UECgwNQnJlbGxvcSB0ZXN0czEYMBYGA1UEAwwPQW4gdW5yZWxhdGVk
IENBMCAXDTI2MTIxMzE5MjkwMloYDzIxMjYxMTE5MTkyOTAyWjAyMRYwFAYDVQQK
DA1CcmVsbG9xIHRlc3RzMRgwFgYDVQQDDA9BbiB1bnJlbGF0ZWQgQ0EwWTATBgcq
hkjOPQIBBggqhkjOPQMBBwNCAASY2cze7DkJ/jPftp+6RCMnPkGbq823tiS2a8P2
BgOs6Id1nEHgCQyf/Q7BYMq+IFb+3PiarLQVwKY4iVNfZAqIo2MwYTAdBgNVHQ4E
FgQUpGwge++6jHfs/4dW/poaSvtH7CEwHwYDVR0jBBgwFoAUpGwge++6jHfs/4dW
/poaSvtH7CEwDwYDVR0TAQH/BAUwAwEB/zAOBgNVHQ8BAf8EBAMCAgQwCgYIKoZI
zj0EAwIDSAAwRQIhAKR9MlEqeAYiVAYzqku+86UdPY7CO6Pl+/SQ1zSEe7Z8AiAE
UKwHjFWTBv70t/R1xSRtapGbLixvAEPUpcLrj33qjQ==
-----END CERTIFICATE-----
)";

// Elapsed milliseconds on the steady clock, which does not jump with wall-clock changes; the
// timing bounds below rely on that.
std::chrono::milliseconds Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
}

// Each address gets a fresh client so its count starts at zero; five successful fetches must leave
// ConnectionsOpened at 1, meaning the later four reused the first connection.
TEST(RemoteClient, PlainAndTlsKeepTheirConnection) {
    for (const char* address : {kFirstPage, kHomepage}) {
        CurlHttpClient http(ClientOptions());
        for (int i = 0; i < 5; ++i) {
            const HttpResponse response = http.Fetch(address);
            ASSERT_TRUE(response.Succeeded()) << address << ": " << response.error;
        }
        EXPECT_EQ(http.ConnectionsOpened(), 1u) << address;
    }
    // A separate client, so the counts above are unaffected; the homepage must carry the user id
    // and the list page must start with '['.
    CurlHttpClient http(ClientOptions());
    EXPECT_NE(http.Get(kHomepage).find("userid = '48151623'"), std::string::npos);
    EXPECT_EQ(http.Get(kFirstPage).front(), '[');
}

TEST(RemoteClient, CertificatesThatAreRefused) {
    // caFiles takes paths, so the unrelated CA is written to a temporary file; the loop uses
    // EXPECT rather than ASSERT, so the remove at the end is always reached.
    const std::filesystem::path unrelated =
        std::filesystem::temp_directory_path() / "brelloq-unrelated-ca.pem";
    std::ofstream(unrelated, std::ios::binary) << kUnrelatedCa;
    struct Case {
        const char* name;
        std::vector<std::filesystem::path> caFiles;
        std::string connectTo;  // an extra mapping
        std::string address;
    };
    // The HTTPS port, used to map a host name that the default connectTo entries do not cover.
    const std::string https = std::to_string(remote::Service().httpsPort);
    const Case cases[] = {
        {"a CA that did not sign it", {unrelated}, "", kHomepage},
        {"a host name it does not name", ClientOptions().caFiles,
         "www.changba.com:443:127.0.0.1:" + https, "https://www.changba.com/u/48151623"},
    };
    for (const auto& c : cases) {
        auto options = ClientOptions();
        options.caFiles = c.caFiles;
        // Appending keeps the default changba.com mappings from ClientOptions alongside the extra
        // one.
        if (!c.connectTo.empty()) {
            options.connectTo.push_back(c.connectTo);
        }
        CurlHttpClient http(options);
        const HttpResponse response = http.Fetch(c.address);
        // A refusal shows as an incomplete response with a non-empty error, not as an exception.
        EXPECT_FALSE(response.complete) << c.name;
        EXPECT_FALSE(response.error.empty()) << c.name;
    }
    std::filesystem::remove(unrelated);
}

TEST(RemoteClient, AnUnknownCertificateIsRefusedWithoutACa) {
    auto options = ClientOptions();
    // An empty caFiles leaves only the platform's default trust store, which must not hold the
    // service's certificate.
    options.caFiles.clear();
    CurlHttpClient http(options);
    const HttpResponse response = http.Fetch(kHomepage);
    // Only a completed fetch under Wine is skipped; UnderWine is always false on Linux, so there
    // the check always runs.
    if (remote::UnderWine() && response.complete) {
        GTEST_SKIP() << "Wine's Schannel checks no certificate unless a CA is given; only real "
                        "Windows can show this refusal";
    }
    EXPECT_FALSE(response.complete) << "the system's store does not hold the service's certificate";
}

// complete means a whole answer arrived, whatever its status: a 500 page and a garbage body both
// count, while a cut-off, empty, oversized or silent reply does not. status is whatever the
// headers carried, 404 for the reset path and 0 when no headers came.
TEST(RemoteClient, Faults) {
    struct Case {
        const char* name;
        const char* path;
        bool complete;
        long status;
    };
    const Case cases[] = {
        {"a complete error page is an answer", "/remote/http-500", true, 500},
        {"garbage is an answer", "/remote/garbage", true, 200},
        {"a body cut short is none", "/remote/reset", false, 404},
        {"an empty reply is none", "/remote/close", false, 0},
        {"a body over the limit is none", "/remote/oversized", false, 200},
        {"a peer that sends nothing is given up", "/remote/hang", false, 0},
    };
    for (const auto& c : cases) {
        CurlHttpClient http(ClientOptions());
        const auto start = std::chrono::steady_clock::now();
        const HttpResponse response = http.Fetch(std::string("http://changba.com") + c.path);
        EXPECT_EQ(response.complete, c.complete) << c.name << ": " << response.error;
        EXPECT_EQ(response.status, c.status) << c.name;
        // A body must exist exactly when the answer is complete, so partial data never reaches a
        // caller.
        EXPECT_EQ(response.complete, !response.body.empty()) << c.name;
        // The silent case ends within this bound only because ClientOptions drops a peer that
        // sends under 1 byte/s for 1 s.
        EXPECT_LT(Since(start), 5s) << c.name;
    }
}

TEST(RemoteClient, LimitsOnTimeAndSize) {
    auto options = ClientOptions();
    options.lowSpeedTime = 30s;  // the total limit must act, not the stall limit
    // With a total limit of 1500 ms and a 30 s stall limit, the 1400 ms lower bound shows the run
    // lasted until the total limit rather than ending early on some other check.
    options.totalTimeout = 1500ms;
    CurlHttpClient slow(options);
    const auto start = std::chrono::steady_clock::now();
    const HttpResponse dripped = slow.Fetch("http://changba.com/remote/drip");
    EXPECT_FALSE(dripped.complete);
    EXPECT_GE(Since(start), 1400ms);
    EXPECT_LT(Since(start), 4s) << "a byte a second is cut off at the total limit";

    // Fresh options, so only the body limit applies; the homepage is larger than 1000 bytes, and
    // the error text must name the limit.
    options = ClientOptions();
    options.maxBodyBytes = 1000;
    CurlHttpClient capped(options);
    const HttpResponse big = capped.Fetch(kHomepage);
    EXPECT_FALSE(big.complete);
    EXPECT_EQ(big.error, "an answer over 1000 bytes");
}

// Only the redirect to another page of the service may be followed; a file, another scheme, a loop
// or another host must each end incomplete.
TEST(RemoteClient, RedirectsStayOnTheService) {
    struct Case {
        const char* name;
        const char* path;
        bool followed;
    };
    const Case cases[] = {
        {"to a page of the service", "/remote/to-page", true},
        {"to a local file", "/remote/to-file", false},
        {"to another scheme", "/remote/to-ftp", false},
        {"in a loop", "/remote/loop", false},
        {"to another host", "/remote/off-service", false},
    };
    for (const auto& c : cases) {
        CurlHttpClient http(ClientOptions());
        const HttpResponse response = http.Fetch(std::string("http://changba.com") + c.path);
        EXPECT_EQ(response.complete, c.followed) << c.name << ": " << response.error;
        if (c.followed) {
            EXPECT_NE(response.body.find("userid = '48151623'"), std::string::npos) << c.name;
        }
    }
}

// One client serves all seven addresses, so a count of 0 after each proves that a missing scheme,
// another scheme, a raw IP or a host that only begins with changba.com is refused before any
// connection.
TEST(RemoteClient, OnlyServiceAddressesAreRequested) {
    CurlHttpClient http(ClientOptions());
    for (const char* address :
         {"file:///C:/Windows/win.ini", "file:///etc/passwd", "ftp://changba.com/",
          "changba.com/u/1", "", "http://127.0.0.1/u/48151623",
          "http://changba.com.evil.example/u/48151623"}) {
        const HttpResponse response = http.Fetch(address);
        EXPECT_FALSE(response.complete) << address;
        EXPECT_EQ(http.ConnectionsOpened(), 0u) << address << ": a connection was made";
    }
}

TEST(RemoteClient, CancelAllReturnsPromptlyFromASilentPeer) {
    auto options = ClientOptions();
    // A 30 s stall limit keeps the silent peer from ending the fetch on its own, so only CancelAll
    // can end it.
    options.lowSpeedTime = 30s;
    CurlHttpClient http(options);
    auto pending = std::async(std::launch::async,
                              [&] { return http.Fetch("http://changba.com/remote/hang"); });
    // The request is out once the connection is made; wait for that, then a little more.
    ASSERT_EQ(pending.wait_for(300ms), std::future_status::timeout) << "the hang did not hang";
    const auto cancelled = std::chrono::steady_clock::now();
    http.CancelAll();
    ASSERT_EQ(pending.wait_for(2s), std::future_status::ready);
    // Staying under 900 ms shows the cancel woke the waiting transfer; a one-second poll would
    // take longer.
    EXPECT_LT(Since(cancelled), 900ms) << "the wake-up, not the one-second poll, ended it";
    EXPECT_EQ(pending.get().error, "cancelled");
    // Cancelling is not reset: a later Get returns an empty string at once.
    EXPECT_EQ(http.Get(kFirstPage), "") << "requests after cancelling fail at once";
}

TEST(RemoteClient, DownloadsResumeFromAnOffset) {
    const std::string address = "http://changba.com/media/900010001.mp3";
    CurlHttpClient http(ClientOptions());
    std::string whole;
    CurlHttpClient::DownloadRequest request;
    request.address = address;
    // Returning true keeps the transfer going; the whole body collects into `whole`.
    request.write = [&](std::string_view data) {
        whole += data;
        return true;
    };
    const CurlHttpClient::DownloadResult first = http.Download(request);
    ASSERT_TRUE(first.complete) << first.error;
    ASSERT_GT(whole.size(), 1000u);

    std::string rest;
    request.from = 1000;
    // The first answer's ETag goes in If-Range, so an unchanged file answers with only the bytes
    // from offset 1000.
    request.ifRange = first.answer.etag;
    request.write = [&](std::string_view data) {
        rest += data;
        return true;
    };
    const CurlHttpClient::DownloadResult second = http.Download(request);
    ASSERT_TRUE(second.complete) << second.error;
    // A 206 whose range starts at 1000 and whose total equals the first body's length; e.g. a
    // 5000-byte file gives 4000 bytes in `rest`.
    EXPECT_EQ(second.answer.status, 206);
    EXPECT_EQ(second.answer.rangeFirst, 1000u);
    EXPECT_EQ(second.answer.rangeTotal, whole.size());
    EXPECT_EQ(rest, whole.substr(1000));
}

}  // namespace
}  // namespace brelloq
