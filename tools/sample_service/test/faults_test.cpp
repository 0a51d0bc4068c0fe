// The sample service's faults, redirects, delays, and a prompt stop.

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixtures.h"
#include "sample_mp3.h"
#include "test/support.h"

namespace brelloq::sample {
namespace {

using namespace std::chrono_literals;
using namespace test;

// One row of the Faults table: the fault to set, the URL to fetch, and the curl results that count
// as a pass. It also holds a check that compares the faulty fetch with a normal one, and the
// client timeout for the faulty fetch.
struct FaultCase {
    const char* name;
    Fault fault;
    std::string url;
    std::vector<CURLcode> codes;  // any of these
    std::function<void(const Fetched& faulty, const Fetched& normal)> check;
    // Only Hang lowers this, to 300 ms, so its test ends quickly on the client's timeout.
    std::chrono::milliseconds timeout = 5s;
};

// gtest prints a parameter through a PrintTo found for its type; printing the name keeps failure
// output readable.
void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

class Faults : public SampleServiceTest, public testing::WithParamInterface<FaultCase> {};

// Fetches once normally, sets the fault on the URL's path, then fetches again. After that it
// clears the fault and expects the normal body back, showing that the fault bends answers only
// while it is set.
TEST_P(Faults, BendTheAnswerUntilCleared) {
    const FaultCase& c = GetParam();
    const Fetched normal = GetOnce(*service_, c.url);
    ASSERT_EQ(normal.code, CURLE_OK);
    const std::string prefix = c.url.substr(c.url.find('/', c.url.find("//") + 2));
    service_->SetFault(prefix, c.fault);
    // Only this fetch uses the case's timeout.
    const Fetched faulty = GetOnce(*service_, c.url, c.timeout);
    EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), faulty.code), c.codes.end())
        << curl_easy_strerror(faulty.code);
    c.check(faulty, normal);
    service_->ClearFaults();
    const Fetched again = GetOnce(*service_, c.url);
    EXPECT_EQ(again.code, CURLE_OK);
    EXPECT_EQ(again.body, normal.body);
}

// Each instance is named after its case, by the lambda at the end.
INSTANTIATE_TEST_SUITE_P(
    SampleService, Faults,
    testing::Values(FaultCase{"Hang",
                              Fault::Hang,
                              kHome,
                              {CURLE_OPERATION_TIMEDOUT},
                              [](const Fetched& f, const Fetched&) {
                                  // A hung answer sends nothing before the client gives up.
                                  EXPECT_EQ(f.body, "");
                                  EXPECT_GE(f.elapsed, 250ms);  // the client's own timeout ended it
                              },
                              300ms},
                    FaultCase{"Trickle",
                              Fault::Trickle,
                              kPlayUrl + "900010001",
                              {CURLE_OK},
                              [](const Fetched& f, const Fetched& normal) {
                                  EXPECT_EQ(f.body, normal.body);
                                  // Counts the body in eight-byte pieces. A 100-byte body gives 13
                                  // pieces; at least 6 must arrive as separate reads, since the
                                  // client may merge some, and the whole must take at least 12 *
                                  // 180 ms.
                                  const int pieces = static_cast<int>((normal.body.size() + 7) / 8);
                                  EXPECT_GE(f.pieces, pieces / 2);
                                  EXPECT_GE(f.elapsed, (pieces - 1) * 180ms);
                              }},
                    FaultCase{"ResetMidBody",
                              Fault::ResetMidBody,
                              kHome,
                              {CURLE_PARTIAL_FILE},
                              [](const Fetched& f, const Fetched& normal) {
                                  // The length header still announces the whole body, while only
                                  // the first half arrives before the reset.
                                  EXPECT_EQ(f.announcedLength,
                                            static_cast<curl_off_t>(normal.body.size()));
                                  EXPECT_EQ(f.body, normal.body.substr(0, normal.body.size() / 2));
                              }},
                    FaultCase{"Http500",
                              Fault::Http500,
                              Page(0, "48151623"),
                              {CURLE_OK},
                              [](const Fetched& f, const Fetched&) {
                                  EXPECT_EQ(f.status, 500);
                                  // An HTML error page instead of the usual answer.
                                  EXPECT_NE(f.body.find("</html>"), std::string::npos);
                              }},
                    FaultCase{"Oversized",
                              Fault::Oversized,
                              kHome,
                              {CURLE_OK},
                              [](const Fetched& f, const Fetched& normal) {
                                  EXPECT_EQ(f.status, 200);
                                  // 16 MiB plus one byte, beginning with the normal page.
                                  EXPECT_EQ(f.body.size(), 16u * 1024 * 1024 + 1);
                                  EXPECT_TRUE(f.body.starts_with(normal.body));
                              }},
                    FaultCase{"Garbage",
                              Fault::Garbage,
                              Page(0, "48151623"),
                              {CURLE_OK},
                              [](const Fetched& f, const Fetched&) {
                                  EXPECT_EQ(f.status, 200);
                                  // The body holds a NUL and is not valid UTF-8.
                                  EXPECT_NE(f.body.find('\0'), std::string::npos);
                                  EXPECT_FALSE(IsUtf8(f.body));
                              }},
                    FaultCase{"CloseImmediately",
                              Fault::CloseImmediately,
                              kHome,
                              {CURLE_GOT_NOTHING},
                              [](const Fetched& f, const Fetched&) { EXPECT_EQ(f.body, ""); }},
                    FaultCase{"CloseImmediatelyOverHttps",
                              Fault::CloseImmediately,
                              "https://changba.com/u/48151623",
                              {CURLE_GOT_NOTHING, CURLE_RECV_ERROR},
                              [](const Fetched& f, const Fetched&) { EXPECT_EQ(f.body, ""); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SampleServiceTest, FaultsBendRangedAnswers) {
    const std::string url = "http://changba.com/media/" + kFixedWork + ".mp3";
    // The expected bytes 20000-49999, inclusive, which is 30000 bytes; the fault must bend only
    // this part.
    const std::string part = service_->Media(kFixedWork).substr(20000, 30000);
    const struct {
        Fault fault;
        CURLcode code;
        std::string body;
    } cases[] = {
        {Fault::ResetMidBody, CURLE_PARTIAL_FILE, part.substr(0, part.size() / 2)},
        {Fault::Trickle, CURLE_OK, part},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        service_->SetFault("/media/", c.fault);
        const Fetched got = Client(*service_).Ask(url, "20000-49999");
        EXPECT_EQ(got.code, c.code) << curl_easy_strerror(got.code);
        EXPECT_EQ(got.status, 206);
        // Content-Range and the announced length stay those of the range, even when a fault cuts
        // or slows the body. The total of 100000 is the fixed work's media size.
        EXPECT_EQ(got.contentRange, "bytes 20000-49999/100000");
        EXPECT_EQ(got.announcedLength, 30000);
        EXPECT_EQ(got.body, c.body);
        // A trickled range of 30000 bytes must arrive in at least 16 reads.
        EXPECT_GE(got.pieces, c.fault == Fault::Trickle ? 16 : 1);
        service_->ClearFaults();
    }
}

// Each listed status is one successive request through a single Client, so a one-shot count can be
// seen wearing down.
TEST_F(SampleServiceTest, OneShotFaultsWearOff) {
    const std::string media = "http://changba.com/media/" + kFixedWork + ".mp3";
    const struct {
        const char* name;
        std::function<void()> set;
        std::string url;
        std::vector<long> statuses;  // of successive requests; 0: the transfer broke
    } cases[] = {
        {"first transfer breaks, the retry works",
         [] { service_->SetFault("/media/" + kFixedWork, Fault::ResetMidBody, 1); },
         media,
         {0, 200, 200}},
        {"two failures",
         [] { service_->SetFault("/media/", Fault::Http500, 2); },
         media,
         {500, 500, 200}},
        {"an older rule shows again",
         [] {
             // A permanent 503 on /media/ and a newer one-shot 429 on a longer prefix. The newer
             // rule wins once, then the older rule answers again.
             service_->SetFault("/media/", Fault::ServiceUnavailable);
             service_->SetFault("/media/93", Fault::TooManyRequests, 1);
         },
         media,
         {429, 503, 503}},
        {"a rule it does not win keeps its count",
         [] {
             // The one-shot 500 matches home too, but the later None rule wins there, so the 500
             // is never spent.
             service_->SetFault("/u/", Fault::Http500, 1);
             service_->SetFault("/u/48151623", Fault::None);
         },
         kHome,
         {200, 200}},
        {"no times, no rule", [] { service_->SetFault("/u/", Fault::Http500, 0); }, kHome, {200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        Client client(*service_);
        for (long status : c.statuses) {
            const Fetched got = client.Get(c.url);
            // A transfer error counts as status 0, matching the table.
            EXPECT_EQ(got.code == CURLE_OK ? got.status : 0, status);
        }
        service_->ClearFaults();
    }
    // Parallel requests share the count: exactly three of them fail.
    service_->SetFault("/u/", Fault::Http500, 3);
    std::vector<Fetched> results(8);
    {
        // The jthreads join when this block ends, so every result is filled before counting.
        std::vector<std::jthread> clients;
        for (Fetched& result : results) {
            clients.emplace_back([&result] { result = GetOnce(*service_, kHome); });
        }
    }
    EXPECT_EQ(std::count_if(results.begin(), results.end(),
                            [](const Fetched& got) { return got.status == 500; }),
              3);
}

// Busy answers carry Retry-After: the default of 1, or whatever SetRetryAfter gave, including 0.
// The last case checks that ClearFaults brought the default back.
TEST_F(SampleServiceTest, BusyAnswersSayWhenToComeBack) {
    const struct {
        Fault fault;
        std::optional<int> retryAfter;  // SetRetryAfter before, when given
        long status;
        std::string header;
    } cases[] = {
        {Fault::TooManyRequests, std::nullopt, 429, "1"},
        {Fault::ServiceUnavailable, 30, 503, "30"},
        {Fault::TooManyRequests, 0, 429, "0"},
        {Fault::ServiceUnavailable, std::nullopt, 503, "1"},  // ClearFaults put it back
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        if (c.retryAfter) {
            service_->SetRetryAfter(*c.retryAfter);
        }
        service_->SetFault("/media/", c.fault);
        const Fetched got = GetOnce(*service_, "http://changba.com/media/900010001.mp3");
        EXPECT_EQ(got.code, CURLE_OK);
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.retryAfter, c.header);
        EXPECT_EQ(got.contentType, "text/html; charset=utf-8");
        // A short HTML page that names its status, under 1000 bytes, with no Content-Range.
        EXPECT_NE(got.body.find(std::to_string(c.status)), std::string::npos);
        EXPECT_LT(got.body.size(), 1000u);
        EXPECT_EQ(got.contentRange, "");
        service_->ClearFaults();
    }
}

// Rules match by prefix of path and query, and the latest matching rule wins regardless of prefix
// length.
TEST_F(SampleServiceTest, LatestMatchingRuleWins) {
    service_->SetFault("/u/", Fault::Http500);
    service_->SetFault("/u/48151623", Fault::None);
    service_->SetFault("/member/personcenter/loadmore.php?pageNum=3&", Fault::Http500);
    service_->SetRedirect("/s/900010001", "http://changba.com/s/900010002", 301);
    service_->SetFault("/s/9000100", Fault::Http500);
    // kHome matches /u/ and /u/48151623, and the later None gives 200. /u/20000005 matches only
    // /u/. Only page 3 matches the query prefix. /s/900010001 matches both the redirect and the
    // later 500, and the 500 wins.
    const struct {
        std::string url;
        long status;
    } cases[] = {
        {kHome, 200},
        {"http://changba.com/u/20000005", 500},
        {Page(3, "20000004"), 500},
        {Page(2, "20000004"), 200},
        {"http://changba.com/s/900010001", 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(GetOnce(*service_, c.url).status, c.status);
    }
}

// Each Location comes back as set, whatever its scheme. The 30x status arriving shows the client
// did not follow it.
TEST_F(SampleServiceTest, RedirectsGoWhereTheyAreTold) {
    const struct {
        std::string location;
        int status;
    } cases[] = {
        {"file:///etc/passwd", 302},
        {"ftp://changba.com/u/48151623", 301},
        {"https://changba.com/u/48151623", 307},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        service_->SetRedirect("/u/48151623", c.location, c.status);
        const Fetched got = GetOnce(*service_, kHome);
        EXPECT_EQ(got.code, CURLE_OK);
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.location, c.location);
    }
    // To itself: a loop the client has to cut.
    service_->SetRedirect("/u/48151623", kHome);
    service_->ResetCounters();
    // With at most five redirects followed, the first request plus five follows makes six requests
    // before curl gives up.
    EXPECT_EQ(Client(*service_).Get(kHome, 5s, true, 5).code, CURLE_TOO_MANY_REDIRECTS);
    EXPECT_EQ(service_->RequestCount("/u/48151623"), 6);
}

TEST_F(SampleServiceTest, HttpsNeedsTheCertificateFile) {
    // Without the certificate file, the client cannot verify the service's TLS certificate.
    EXPECT_EQ(Client(*service_).Get("https://changba.com/u/48151623", 5s, false).code,
              CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_EQ(Client(*service_).Get("https://changba.com/u/48151623", 5s, true).code, CURLE_OK);
}

// 24 clients, each delayed 500 ms. One at a time that would take 12 s, so finishing under 3 s
// shows the delays ran side by side.
TEST_F(SampleServiceTest, SlowAnswersDoNotStarveEachOther) {
    service_->SetDelay("/u/", 500ms);
    constexpr int kClients = 24;
    std::vector<Fetched> results(kClients);
    const auto start = Clock::now();
    {
        std::vector<std::jthread> clients;
        for (int i = 0; i < kClients; ++i) {
            clients.emplace_back([&, i] { results[i] = GetOnce(*service_, kHome); });
        }
    }
    const auto took = Clock::now() - start;
    for (const Fetched& got : results) {
        EXPECT_EQ(got.code, CURLE_OK);
        EXPECT_GE(got.elapsed, 500ms);
    }
    EXPECT_LT(took, 3s) << "answers were serialised";
    // Each client made exactly one request, and the log holds targets as paths.
    EXPECT_EQ(service_->RequestCount("/u/"), kClients);
    const std::vector<std::string> requests = service_->Requests();
    EXPECT_EQ(requests.size(), static_cast<std::size_t>(kClients));
    EXPECT_EQ(requests.front(), "/u/48151623");
}

// --- Stopping ----------------------------------------------------------------------------

TEST(SampleServiceStop, ReturnsPromptlyWhileClientsWait) {
    // A service of its own, started and stopped within this test.
    SampleService service;
    service.LoadFixtures(BRELLOQ_FIXTURES_DIR);
    service.Start();
    // Three kinds of stuck answer: hung, trickled, and delayed ten minutes. An idle keep-alive
    // connection is added below, and Stop must end all of them.
    service.SetFault("/u/", Fault::Hang);
    service.SetFault("/member/personcenter/loadplayurl.php", Fault::Trickle);
    service.SetDelay("/s/", 10min);
    const std::string urls[] = {kHome, "https://changba.com/u/48151623", kPlayUrl + "900010001",
                                "http://changba.com/s/900010001"};
    Client idle(service);  // keeps an idle keep-alive connection open
    ASSERT_EQ(idle.Get(Page(0, "48151623")).code, CURLE_OK);

    std::vector<Fetched> results(std::size(urls));
    std::vector<std::jthread> clients;
    for (std::size_t i = 0; i < std::size(urls); ++i) {
        // 60 s timeouts, so a client ends early only if Stop ends its transfer.
        clients.emplace_back([&, i] { results[i] = GetOnce(service, urls[i], 60s); });
    }
    // Waits until the idle client's request and all four stuck requests are logged, so each one is
    // being answered when Stop runs.
    WaitUntil([&] { return service.RequestCount() == 1 + static_cast<int>(std::size(urls)); });
    const auto start = Clock::now();
    service.Stop();
    EXPECT_LT(Clock::now() - start, 1s);
    // Clearing the vector joins each jthread, so every result is written before it is read.
    clients.clear();
    for (std::size_t i = 0; i < std::size(urls); ++i) {
        SCOPED_TRACE(urls[i]);
        EXPECT_NE(results[i].code, CURLE_OK);
        // Every stuck request fails, and well before its 60 s timeout.
        EXPECT_LT(results[i].elapsed, 5s);
    }
}

}  // namespace
}  // namespace brelloq::sample
