/*
 * Helpers that the sample service's tests share. Client takes the CA file and connect-to mappings
 * from the service, so URLs naming the public host reach its loopback listener, and its Get copies
 * one transfer's results into a Fetched. Ask sets a range or HEAD around Get and clears both
 * afterwards, so the handle can be reused. SampleServiceTest builds and starts the service in
 * SetUpTestSuite, deletes it in TearDownTestSuite, and clears faults and counters after each test;
 * tests reach it through the static service_.
 */
#pragma once

// What the sample service's tests share: a libcurl client on loopback, and one service per
// test program with the repository's fixtures and one more singer whose user id holds
// awkward bytes and who has a work of 100000 bytes of audio.

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixtures.h"
#include "sample_mp3.h"
#include "sample_service.h"

namespace brelloq::sample::test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The title's fixed tail, without the nickname that precedes it.
inline constexpr std::string_view kTitleText = "个人主页- 唱吧，最时尚的手机KTV";
inline const std::string kHome = "http://changba.com/u/48151623";
inline const std::string kLoadMore = "http://changba.com/member/personcenter/loadmore.php";
// Ends with "wid=", so appending a work id completes it; appending nothing sends an empty wid.
inline const std::string kPlayUrl = "http://changba.com/member/personcenter/loadplayurl.php?wid=";

// Added in SetUpTestSuite to singer 30000001, which makes it the fixed-size work for range tests.
inline const std::string kFixedWork = "930000200";  // 100000 bytes of audio

// The user id is inserted as given, so callers pass it percent-encoded when needed, as in
// "a%27b%01%FF"; n = -1 gives "pageNum=-1".
inline std::string Page(int n, const std::string& userId) {
    return kLoadMore + "?pageNum=" + std::to_string(n) + "&type=0&userid=" + userId;
}

// Filled by one Client::Get call; header strings are empty when the header was absent.
struct Fetched {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    std::string contentType;
    std::string location;
    std::string contentRange;
    std::string acceptRanges;
    std::string retryAfter;
    // curl reports -1 when the response gave no Content-Length.
    curl_off_t announcedLength = -1;
    int pieces = 0;            // calls of the write callback
    long newConnections = -1;  // connections opened for the request (0: one kept alive)
    std::chrono::milliseconds elapsed{};
};

// One easy handle, so its requests share a connection when the service keeps it open.
class Client {
  public:
    // Copies the service's CA path and builds the CURLOPT_CONNECT_TO list once; every request of
    // this client reuses both.
    explicit Client(const SampleService& service) : caFile_(service.CaFile()) {
        for (const std::string& mapping : service.ConnectTo()) {
            connectTo_ = curl_slist_append(connectTo_, mapping.c_str());
        }
    }
    // Both are freed together when the client goes, so the list outlives every transfer made with
    // the handle.
    ~Client() {
        curl_easy_cleanup(curl_);
        curl_slist_free_all(connectTo_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Every option is set on each call because the same handle persists between requests;
    // followRedirects 0 turns following off.
    Fetched Get(const std::string& url, std::chrono::milliseconds timeout = 5s, bool trustCa = true,
                long followRedirects = 0) {
        Fetched got;
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_CONNECT_TO, connectTo_);
        // With nullptr, curl goes back to its default CA setting instead of the service's own
        // file.
        curl_easy_setopt(curl_, CURLOPT_CAINFO, trustCa ? caFile_.c_str() : nullptr);
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
        curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, followRedirects > 0 ? 1L : 0L);
        curl_easy_setopt(curl_, CURLOPT_MAXREDIRS, followRedirects);
        // WRITEDATA points at this call's local result, so it is set again on each call.
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &got);
        curl_easy_setopt(
            curl_, CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t n, void* to) {
                auto& fetched = *static_cast<Fetched*>(to);
                fetched.body.append(data, n);
                ++fetched.pieces;
                // Returning n accepts all the bytes; any other value would make curl abort the
                // transfer.
                return n;
            });
        const auto start = Clock::now();
        got.code = curl_easy_perform(curl_);
        got.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        // These are read even after a failed perform; the status then stays 0 if no response
        // arrived.
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &got.status);
        curl_easy_getinfo(curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &got.announcedLength);
        // 0 means the request reused a kept-alive connection; the keep-alive tests rely on this.
        curl_easy_getinfo(curl_, CURLINFO_NUM_CONNECTS, &got.newConnections);
        // The type string belongs to the handle and changes with the next request, so it is copied
        // at once.
        if (char* type = nullptr;
            curl_easy_getinfo(curl_, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) {
            got.contentType = type;
        }
        // Index 0 and request -1 read the first header of that name from the last response; a
        // missing header gives an empty string.
        const auto header = [&](const char* name) {
            curl_header* found = nullptr;
            return curl_easy_header(curl_, name, 0, CURLH_HEADER, -1, &found) == CURLHE_OK
                       ? std::string(found->value)
                       : std::string();
        };
        got.location = header("Location");
        got.contentRange = header("Content-Range");
        got.acceptRanges = header("Accept-Ranges");
        got.retryAfter = header("Retry-After");
        return got;
    }

    // A GET with "Range: bytes=<range>" (none when empty), or a HEAD.
    Fetched Ask(const std::string& url, const std::string& range, bool head = false) {
        // Range and NOBODY stay set on the handle, so they are cleared right after Get; otherwise
        // the next plain Get would inherit them.
        curl_easy_setopt(curl_, CURLOPT_RANGE, range.empty() ? nullptr : range.c_str());
        curl_easy_setopt(curl_, CURLOPT_NOBODY, head ? 1L : 0L);
        Fetched got = Get(url);
        curl_easy_setopt(curl_, CURLOPT_RANGE, nullptr);
        curl_easy_setopt(curl_, CURLOPT_NOBODY, 0L);
        return got;
    }

  private:
    // Initialized before the constructor body runs, which relies on the global curl init from the
    // test environment.
    CURL* curl_ = curl_easy_init();
    curl_slist* connectTo_ = nullptr;
    std::string caFile_;
};

// A temporary client, so each call opens a new connection and closes it afterwards.
inline Fetched GetOnce(const SampleService& service, const std::string& url,
                       std::chrono::milliseconds timeout = 5s) {
    return Client(service).Get(url, timeout);
}

// The lead byte decides the sequence length: under 0x80 is 1 byte, 0xC2-0xDF is 2, 0xE0-0xEF is 3
// and 0xF0-0xF4 is 4. Any other lead, including a stray continuation byte, fails. For example, a
// lead of 0xE6 needs two following bytes of the form 10xxxxxx.
inline bool IsUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80                   ? 1
                           : lead >= 0xC2 && lead < 0xE0 ? 2
                           : lead >= 0xE0 && lead < 0xF0 ? 3
                           : lead >= 0xF0 && lead < 0xF5 ? 4
                                                         : 0;
        // A sequence cut off at the end of the text also fails.
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (int k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// Polls every 5 ms until the condition holds or the limit passes. It then asserts once more, so a
// condition that turns true at the deadline still passes. A failed ASSERT returns only from this
// function, not from the calling test.
inline void WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = 5s) {
    const auto deadline = Clock::now() + limit;
    while (!condition() && Clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(condition()) << "condition not met within " << limit.count() << " ms";
}

// One service per test process, with the repository's fixtures and one more singer whose
// user id holds awkward bytes and who has a work of 100000 bytes of audio.
class SampleServiceTest : public testing::Test {
  protected:
    // The extra singer is added before Start, so the service serves it from its first request.
    static void SetUpTestSuite() {
        service_ = new SampleService();
        service_->LoadFixtures(BRELLOQ_FIXTURES_DIR);
        service_->AddSinger(
            {.id = "30000001",
             .userId = "a'b\x01\xFF",
             .nickname = "怪号",
             .works = {RealisticWork(5000),
                       {.workId = kFixedWork, .songName = "十万字节", .mediaSize = 100000}}});
        service_->Start();
    }
    static void TearDownTestSuite() {
        delete service_;
        service_ = nullptr;
    }
    // Runs after each test so faults and counters from one test never reach the next.
    void TearDown() override {
        service_->ClearFaults();
        service_->ResetCounters();
    }
    // Static, so all fixtures derived from this class see the same pointer.
    static inline SampleService* service_ = nullptr;
};

}  // namespace brelloq::sample::test
