// The sample service's faults that reach past one answer: a service that answers one
// request at a time, and one that sends more than it announced, which the next request
// on the connection reads.

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "test/support.h"

namespace brelloq::sample {
namespace {

using namespace std::chrono_literals;
using namespace test;

// A request that arrives while another the rule covers is being answered is told to come
// back later; one that arrives alone, before or after, is answered as usual.
TEST_F(SampleServiceTest, BusyWhenOverlappedAnswersOneAtATime) {
    const std::string prefix = "/member/personcenter/loadmore.php";
    const Fetched normal = GetOnce(*service_, Page(0, "48151623"));
    ASSERT_EQ(normal.status, 200);
    service_->SetFault(prefix, Fault::BusyWhenOverlapped);
    service_->SetDelay(prefix, 1s);  // the first answer is under way for a second at least
    service_->ResetCounters();

    Fetched first;
    std::jthread client([&] { first = GetOnce(*service_, Page(0, "48151623")); });
    WaitUntil([] { return service_->RequestCount("/member/") == 1; });
    const Fetched overlapped = GetOnce(*service_, Page(1, "48151623"));
    client.join();
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, normal.body);
    EXPECT_EQ(overlapped.status, 429);
    EXPECT_EQ(overlapped.retryAfter, "1");

    // Alone again, and another address the rule does not cover, each as usual.
    const Fetched alone = GetOnce(*service_, Page(0, "48151623"));
    EXPECT_EQ(alone.status, 200);
    EXPECT_EQ(alone.body, normal.body);
    EXPECT_EQ(GetOnce(*service_, kHome).status, 200);
}

// The answer comes whole, with the length it announces; the bytes past it come when the
// next request on the connection does, so that request reads them where its answer should
// begin. Over plain HTTP and over TLS.
TEST_F(SampleServiceTest, OverlongSpoilsTheNextAnswerOnTheConnection) {
    for (const std::string scheme : {"http", "https"}) {
        SCOPED_TRACE(scheme);
        const std::string url = scheme + "://changba.com/u/48151623";
        const Fetched normal = GetOnce(*service_, url);
        ASSERT_EQ(normal.code, CURLE_OK);
        service_->SetFault("/u/", Fault::Overlong, 1);
        service_->ResetCounters();

        Client client(*service_);
        const Fetched overlong = client.Get(url);
        EXPECT_EQ(overlong.code, CURLE_OK) << curl_easy_strerror(overlong.code);
        EXPECT_EQ(overlong.status, 200);
        EXPECT_EQ(overlong.announcedLength, static_cast<curl_off_t>(normal.body.size()));
        EXPECT_EQ(overlong.body, normal.body);

        const Fetched next = client.Get(url);
        // libcurl 7.88 takes the excess for an HTTP/0.9 answer, which it refuses.
        EXPECT_TRUE(next.code == CURLE_UNSUPPORTED_PROTOCOL ||
                    next.code == CURLE_WEIRD_SERVER_REPLY)
            << curl_easy_strerror(next.code);
        EXPECT_EQ(next.newConnections, 0) << "the next request went on a new connection";

        const Fetched fresh = GetOnce(*service_, url);
        EXPECT_EQ(fresh.code, CURLE_OK);
        EXPECT_EQ(fresh.body, normal.body);
        service_->ClearFaults();
    }
}

}  // namespace
}  // namespace brelloq::sample
