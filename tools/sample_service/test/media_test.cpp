// The sample service's audio: bodies, sizes and byte ranges.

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

// Pins MediaBody's layout: the body starts with SampleMp3() unchanged, then comes a run of
// 104-byte frames. Each frame starts with the same four bytes and carries its own start offset in
// text, so every frame differs from every other. Two ids share the recording but not the tail.
TEST(MediaBody, IsTheRecordingThenFramesThatNameTheirPlace) {
    const std::string_view recording = SampleMp3();
    // 1 << 20 is 1048576 bytes, which leaves room for thousands of frames after the recording.
    const std::string big = MediaBody("900010001", 1 << 20);
    ASSERT_EQ(big.size(), 1u << 20);
    EXPECT_TRUE(big.starts_with(recording));
    // The same id and size must give the same bytes again, because the range tests compare what
    // was served against a second Media() call.
    EXPECT_EQ(big, MediaBody("900010001", 1 << 20));
    // Only the tails are compared, since the recording prefix is the same for every id.
    EXPECT_NE(big.substr(recording.size()),
              MediaBody("900010002", 1 << 20).substr(recording.size()));
    // Every silent frame is an MPEG frame header and differs from every other.
    std::set<std::string> frames;
    // The condition at + 104 <= size stops at the last whole frame, so a partial frame at the end
    // is never checked here.
    for (std::size_t at = recording.size(); at + 104 <= big.size(); at += 104) {
        ASSERT_EQ(big.substr(at, 4), "\xFF\xF3\x40\xC4") << at;
        // The offset is zero-padded to ten digits: at = 6373 gives 10 - 4 = 6 zeros, so the text
        // is ", offset 0000006373". The search starts at `at`, so a match in an earlier frame does
        // not count.
        EXPECT_NE(big.find(", offset " + std::string(10 - std::to_string(at).size(), '0') +
                               std::to_string(at),
                           at),
                  std::string::npos);
        frames.insert(big.substr(at, 104));
    }
    // The set drops duplicates, so a single repeated frame makes its size smaller than the number
    // of whole frames.
    EXPECT_EQ(frames.size(), (big.size() - recording.size()) / 104);
    // A smaller body must be the big one cut short, not a reflowed layout. The sizes cover empty,
    // one byte, inside the recording, exactly its length, one past it, and 6269 + 312 + 50 = 6631,
    // which ends partway through a frame.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4000}, recording.size(),
                             recording.size() + 1, std::size_t{6269 + 104 * 3 + 50}}) {
        SCOPED_TRACE(size);
        const std::string body = MediaBody("900010001", size);
        EXPECT_EQ(body, big.substr(0, size));
    }
    // Ids of any length keep the frames whole.
    for (const std::string& id : {std::string(), std::string(300, '9')}) {
        const std::string body = MediaBody(id, recording.size() + 104 * 2);
        EXPECT_EQ(body.substr(recording.size() + 104, 4), "\xFF\xF3\x40\xC4");
        EXPECT_EQ(body.back(), '\n');
    }
}

// One row of the range table: the request to make, and which slice of Media(workId) plus which
// headers must come back.
struct MediaCase {
    const char* name;
    std::string workId;
    std::string range = {};  // "Range: bytes=<range>"; none when empty
    bool ranges = true;      // SetRangeSupport
    // The expected HTTP status; a 416 skips the body checks in the test.
    long status = 200;
    std::size_t first = 0;                // the expected bytes of Media(workId) ...
    std::optional<std::size_t> end = {};  // ... up to here; none: to the end
    std::string contentRange = {};        // expected; "{last}", "{size}": the body's
    std::string scheme = "http";
    bool head = false;
};

// gtest finds this printer by argument-dependent lookup and prints only the case name, not its
// strings.
void PrintTo(const MediaCase& c, std::ostream* out) {
    *out << c.name;
}

// Shares the suite's one running service and adds the MediaCase parameter.
class Media : public SampleServiceTest, public testing::WithParamInterface<MediaCase> {};

TEST_P(Media, AnswersRangesOfTheWholeBody) {
    const MediaCase& c = GetParam();
    // Every case sets range support either way, so no case inherits the previous case's setting
    // from the shared service.
    service_->SetRangeSupport(c.ranges);
    const std::string whole = service_->Media(c.workId);
    // `whole` is the reference for every byte and size expectation below, so Media and MediaSize
    // must agree first.
    ASSERT_EQ(whole.size(), service_->MediaSize(c.workId));
    const Fetched got = Client(*service_).Ask(
        c.scheme + "://changba.com/media/" + c.workId + ".mp3", c.range, c.head);
    ASSERT_EQ(got.code, CURLE_OK) << curl_easy_strerror(got.code);
    EXPECT_EQ(got.status, c.status);
    // Client::Get returns an empty string for a missing header, so "" here means Accept-Ranges
    // must be absent.
    EXPECT_EQ(got.acceptRanges, c.ranges ? "bytes" : "");
    std::string contentRange = c.contentRange;
    // Both tokens are six characters, hence replace(at, 6, ...); only the first occurrence of each
    // is replaced. For a body of S bytes, "bytes 7000-{last}/{size}" becomes "bytes 7000-(S-1)/S".
    for (auto [token, value] : {std::pair{"{last}", whole.size() - 1}, {"{size}", whole.size()}}) {
        if (const auto at = contentRange.find(token); at != std::string::npos) {
            contentRange.replace(at, 6, std::to_string(value));
        }
    }
    EXPECT_EQ(got.contentRange, contentRange);
    // A refused range answers with an HTML page, so only its type is checked.
    if (c.status == 416) {
        EXPECT_EQ(got.contentType, "text/html; charset=utf-8");
        return;
    }
    // A missing end means up to the end. "AcrossTheRecordingsEnd" takes 6000 up to 7000, which is
    // 1000 bytes; "LastByte" takes 99999 up to 100000, which is 1 byte.
    const std::string expected = whole.substr(c.first, c.end.value_or(whole.size()) - c.first);
    EXPECT_EQ(got.contentType, "audio/mpeg");
    // Content-Length must match the slice even for HEAD, which sends no body.
    EXPECT_EQ(got.announcedLength, static_cast<curl_off_t>(expected.size()));
    EXPECT_EQ(got.body.size(), c.head ? 0 : expected.size());
    // For HEAD the comparison short-circuits, since the received body is empty.
    EXPECT_TRUE(c.head || got.body == expected);
}

INSTANTIATE_TEST_SUITE_P(
    SampleService, Media,
    testing::Values(
        MediaCase{.name = "WholeOfADerivedSize", .workId = "900010001"},
        MediaCase{.name = "WholeOfAFixedSize", .workId = kFixedWork},
        MediaCase{.name = "WholeOverHttps", .workId = kFixedWork, .scheme = "https"},
        MediaCase{.name = "HeadGivesTheSize", .workId = kFixedWork, .head = true},
        MediaCase{.name = "From",
                  .workId = kFixedWork,
                  .range = "1000-",
                  .status = 206,
                  .first = 1000,
                  .contentRange = "bytes 1000-99999/100000"},
        MediaCase{.name = "FromOverHttps",
                  .workId = "900010001",
                  .range = "7000-",
                  .status = 206,
                  .first = 7000,
                  .contentRange = "bytes 7000-{last}/{size}",
                  .scheme = "https"},
        MediaCase{.name = "AcrossTheRecordingsEnd",
                  .workId = kFixedWork,
                  .range = "6000-6999",
                  .status = 206,
                  .first = 6000,
                  .end = 7000,
                  .contentRange = "bytes 6000-6999/100000"},
        MediaCase{.name = "LastByte",
                  .workId = kFixedWork,
                  .range = "99999-99999",
                  .status = 206,
                  .first = 99999,
                  .contentRange = "bytes 99999-99999/100000"},
        MediaCase{.name = "EndPastTheEnd",
                  .workId = kFixedWork,
                  .range = "99000-500000",
                  .status = 206,
                  .first = 99000,
                  .contentRange = "bytes 99000-99999/100000"},
        MediaCase{.name = "Suffix",
                  .workId = kFixedWork,
                  .range = "-500",
                  .status = 206,
                  .first = 99500,
                  .contentRange = "bytes 99500-99999/100000"},
        MediaCase{.name = "StartAtTheEnd",
                  .workId = kFixedWork,
                  .range = "100000-",
                  .status = 416,
                  .contentRange = "bytes */100000"},
        MediaCase{.name = "StartPastTheEnd",
                  .workId = kFixedWork,
                  .range = "5000000-5000001",
                  .status = 416,
                  .contentRange = "bytes */100000"},
        MediaCase{.name = "SeveralRangesGetTheWhole", .workId = kFixedWork, .range = "0-1,5-6"},
        MediaCase{.name = "RangesOffWhole", .workId = kFixedWork, .ranges = false},
        MediaCase{.name = "RangesOffIgnoresRange",
                  .workId = kFixedWork,
                  .range = "1000-",
                  .ranges = false},
        MediaCase{.name = "RangesOffPastTheEnd",
                  .workId = kFixedWork,
                  .range = "100000-",
                  .ranges = false}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks each many-pages work for a size from 8 KiB up to, but not including, 4 MiB. More than a
// fifth must be under 64 KiB and more than a twentieth at least 1 MiB. "sample" must be exactly
// the recording, and unknown "123" must be empty.
TEST_F(SampleServiceTest, DerivedMediaSizesSpreadOverKilobytesToMegabytes) {
    const Singer many = ReadSingerFile(std::string(BRELLOQ_FIXTURES_DIR) + "/many-pages.json");
    std::size_t small = 0;
    std::size_t large = 0;
    for (const Work& work : many.works) {
        const std::size_t size = service_->MediaSize(work.workId);
        ASSERT_GE(size, 8u << 10) << work.workId;
        ASSERT_LT(size, 4u << 20) << work.workId;
        // A bool adds as 0 or 1, so these lines count the works in each band.
        small += size < 64u << 10;
        large += size >= 1u << 20;
    }
    EXPECT_GT(small, many.works.size() / 5);
    EXPECT_GT(large, many.works.size() / 20);
    EXPECT_EQ(service_->MediaSize("sample"), SampleMp3().size());
    EXPECT_EQ(service_->MediaSize("123"), 0u);
    EXPECT_EQ(service_->Media("123"), "");
}

// --- Keep-alive --------------------------------------------------------------------------

TEST_F(SampleServiceTest, WalkOfOneHundredAndOnePagesUsesOneConnection) {
    for (const char* scheme : {"http", "https"}) {
        SCOPED_TRACE(scheme);
        // Counters are reset per scheme, so each pass checks only its own requests and
        // connections.
        service_->ResetCounters();
        Client client(*service_);
        // kLoadMore begins with "http", so dropping four characters keeps "://..." and either
        // scheme can be put in front.
        const std::string base = std::string(scheme) + kLoadMore.substr(4);
        // User 20000004 has 2020 works at 20 per page, so pages 0 to 100 are all non-empty: 101
        // requests.
        for (int page = 0; page <= 100; ++page) {
            const Fetched got =
                client.Get(base + "?pageNum=" + std::to_string(page) + "&type=0&userid=20000004");
            ASSERT_EQ(got.code, CURLE_OK) << page;
            ASSERT_NE(got.body, "[]") << page;
        }
        EXPECT_EQ(service_->RequestCount("/member/personcenter/loadmore.php?"), 101);
        // The 101 requests go through one Client, so one easy handle reuses a single kept-alive
        // connection.
        EXPECT_EQ(service_->ConnectionCount(), 1);
    }
}

}  // namespace
}  // namespace brelloq::sample
