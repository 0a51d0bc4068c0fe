/*
 * Tests the text steps the service code takes without a network: the user id cut from a homepage,
 * the song-list and play-url addresses with their percent-encoding, the service-host check, the
 * play page and .mp3 extraction, the format-word rewrite, the per-page work count and the
 * page-size learner. Most tests are tables of inputs and expected results checked one by one. The
 * rewrite test instead compares against two plain ReplaceAll passes over random text.
 */
#include <optional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "service/play_address.h"
#include "service/service_addresses.h"
#include "service/song_walk.h"
#include "text/charset.h"

namespace brelloq::service {
namespace {

TEST(UserIdFromHomepage, Cases) {
    struct Case {
        const char* name;
        std::string page;
        std::string id;
    };
    // The id is read after the marker up to its closing quote, or else to the end of the line or
    // of the text. The no-marker case shows that the spaces around '=' are part of the marker.
    const Case cases[] = {
        {"eight digits", "x var userid = '48151623';\n", "48151623"},
        {"shorter id", "var userid = '42'; var b = 'z';", "42"},
        {"longer id", "var userid = '123456789012';", "123456789012"},
        {"first marker wins", "userid = '1'; userid = '2';", "1"},
        {"no closing quote: rest of the line", "var userid = '77\r\nnext 'line'", "77"},
        {"no closing quote at the end", "var userid = '77", "77"},
        {"no marker", "<html>userid='1'</html>", ""},
        {"empty id", "userid = '';", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UserIdFromHomepage(c.page), c.id) << c.name;
    }
}

TEST(ServiceAddresses, IdsStayOneQueryValue) {
    EXPECT_EQ(
        SongListAddress(0, "48151623"),
        "http://changba.com/member/personcenter/loadmore.php?pageNum=0&type=0&userid=48151623");
    // A space, &, = and # are encoded as %20, %26, %3D and %23, so the id stays one userid value.
    EXPECT_EQ(SongListAddress(99, "a b&c=d#e"),
              "http://changba.com/member/personcenter/loadmore.php?pageNum=99&type=0&userid="
              "a%20b%26c%3Dd%23e");
    EXPECT_EQ(PlayUrlAddress(""), "http://changba.com/member/personcenter/loadplayurl.php?wid=");
    EXPECT_EQ(PlayUrlAddress("900000001"),
              "http://changba.com/member/personcenter/loadplayurl.php?wid=900000001");
    EXPECT_EQ(PercentEncode("Az09-._~"), "Az09-._~");
    // Each reserved or high byte is encoded on its own in upper-case hex; the unreserved
    // characters above are left as they are.
    EXPECT_EQ(PercentEncode("\r\n/?%\xD6\xD0"), "%0D%0A%2F%3F%25%D6%D0");
}

TEST(ServiceAddresses, OnlyTheServiceIsRequested) {
    struct Case {
        const char* address;
        bool onService;
    };
    // Accepted: the exact host or its www form, in any letter case, under http or https. Refused:
    // lookalike suffixes, the host in a path, query or fragment, a user part before another host,
    // surrounding text, and other schemes.
    const Case cases[] = {
        {"https://changba.com/u/1", true},
        {"http://changba.com/s/abc?x=1", true},
        {"http://www.changba.com/s/abc", true},
        {"https://CHANGBA.com/u/1", true},
        {"https://changba.com.evil.example/u/1", false},
        {"https://evil.example/?https://changba.com/u/1", false},
        {"https://evil.example/changba.com", false},
        {"https://user@evil.example/#https://changba.com/u/1", false},
        {"notchangba.com/u/1", false},
        {"file:///etc/passwd", false},
        {"ftp://changba.com/u/1", false},
        {"see https://changba.com/u/1 please", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsServiceAddress(c.address), c.onService) << c.address;
    }
}

}  // namespace
}  // namespace brelloq::service

namespace brelloq {
namespace {

TEST(PlayAddressSteps, PlayPageAddressOf) {
    // Cut at the first '?'. With no '?', or with nothing before it, the result is empty.
    EXPECT_EQ(PlayPageAddressOf("http://changba.com/s/1?a=1?b=2"), "http://changba.com/s/1");
    EXPECT_EQ(PlayPageAddressOf("?x"), "");
    EXPECT_EQ(PlayPageAddressOf("no question mark"), "");
    EXPECT_EQ(PlayPageAddressOf(""), "");
}

TEST(PlayAddressSteps, MediaAddressOf) {
    struct Case {
        const char* name;
        std::string page;
        std::string address;
    };
    // The address runs from after var a=" to the end of the first .mp3 after it. As the case with
    // another extension shows, it runs across quotes to a later .mp3.
    const Case cases[] = {
        {"worked example", "var a=\"abcd.mp3\"", "abcd.mp3"},
        {"in a page", "<script>var a=\"http://x/1.mp3\";</script>", "http://x/1.mp3"},
        {"the first .mp3 after the marker", "var a=\"a.mp3\" b.mp3", "a.mp3"},
        {"a .mp3 only before the marker", "x.mp3 var a=\"a.m4a\"", ""},
        {"another extension runs on to a later .mp3", "var a=\"a.m4a\"; b=\"c.mp3\"",
         "a.m4a\"; b=\"c.mp3"},
        {"letter case counts", "var a=\"a.MP3\"", ""},
        {"marker in other case", "VAR A=\"a.mp3\"", ""},
        {"no marker", "\"a.mp3\"", ""},
        {"marker without quote", "var a='a.mp3'", ""},
        {"empty page", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MediaAddressOf(c.page), c.address) << c.name;
    }
}

}  // namespace
}  // namespace brelloq

namespace brelloq::service {
namespace {

// The one-pass rewrite against the two replacements it stands for.
TEST(RewriteFormatWords, SameAsReplacingEachWordInTurn) {
    // Pieces that can form the words across joins ("in"+"line", "no"+"ne") or overlap them
    // ("nonone", "inlinone"), where a one-pass rewrite could differ from two passes.
    const std::string pieces[] = {"inline", "none",   "Inline",   "NONE", "no",   "ne",       "in",
                                  "line",   "nonone", "inlinone", "x",    "\r\n", "\xD6\xD0", "'"};
    // Fixed seed 7, so the 2000 buffers are the same on every run.
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        std::string buffer;
        // From 0 to 11 pieces per buffer.
        for (int i = static_cast<int>(random() % 12); i > 0; --i) {
            buffer += pieces[random() % std::size(pieces)];
        }
        // The reference order: every "inline" replaced first, then every "none" in that result.
        const std::string expected =
            text::ReplaceAll(text::ReplaceAll(buffer, "inline", Gb("视频")), "none", Gb("音乐"));
        RewriteFormatWords(buffer);
        ASSERT_EQ(buffer, expected);
    }
}

TEST(WorksOnPage, CountsEverySongNameKey) {
    struct Case {
        const char* name;
        std::string page;
        int works;
    };
    // The key is a quote followed by songname. A closing quote may open the next key, and an
    // unquoted or cut-off word does not count.
    const Case cases[] = {
        {"an empty page", "", 0},
        {"the end mark", "[]", 0},
        {"two works", R"([{"songname":"a","singer":"g"},{"songname":"b"}])", 2},
        {"the word without its opening quote", R"([{"name":"a songname"}])", 0},
        {"at the very start and end", R"("songname""songname")", 2},
        {"sharing a quote", R"("songname"songname")", 2},
        {"cut off", R"("songnam)", 0},
        {"many g's", R"(gggg"songname"gg"songnamg"ggg)", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WorksOnPage(c.page), c.works) << c.name;
    }
}

TEST(PageSizeLearner, TwoAnsweredPagesInARowOfTheSameCount) {
    struct Case {
        const char* name;
        std::vector<std::optional<int>> pages;  // works, or a failed page
        std::optional<int> size;
        bool latestFull;
    };
    // The size is fixed by the first two answered pages in a row with the same non-zero count, and
    // a failed page breaks the pair. LatestFull holds when the last page was answered with at
    // least that size.
    const Case cases[] = {
        {"nothing read", {}, std::nullopt, false},
        {"one page", {{20}}, std::nullopt, false},
        {"two of 20", {{20}, {20}}, 20, true},
        {"two of 1", {{1}, {1}}, 1, true},
        {"then a short page", {{7}, {7}, {3}}, 7, false},
        {"then a longer page", {{7}, {7}, {9}}, 7, true},
        {"different counts", {{20}, {7}, {20}}, std::nullopt, false},
        {"two empty pages teach nothing", {{0}, {0}}, std::nullopt, false},
        {"a failed page between", {{5}, std::nullopt, {5}}, std::nullopt, false},
        {"learned after a failed page", {{5}, std::nullopt, {5}, {5}}, 5, true},
        {"a failed page after", {{5}, {5}, std::nullopt}, 5, false},
        {"the first pair counts", {{3}, {3}, {8}, {8}}, 3, true},
    };
    for (const auto& c : cases) {
        PageSizeLearner learner;
        for (const auto& works : c.pages) {
            learner.Read(works);
        }
        EXPECT_EQ(learner.Size(), c.size) << c.name;
        EXPECT_EQ(learner.LatestFull(), c.latestFull) << c.name;
    }
}

}  // namespace
}  // namespace brelloq::service
