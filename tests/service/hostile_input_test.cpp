// Input shaped to hurt: huge names, pages of escapes, huge pages and addresses, ids full of
// separators. Each ends with a clear outcome, and only the service is asked.

#include <gtest/gtest.h>

#include "shell/core.h"
#include "support/limits.h"
#include "support/recording_window.h"
#include "support/sample_service_env.h"
#include "text/charset.h"
#include "textdecode/unicode_escapes.h"

namespace brelloq {
namespace {

using testing::Service;

class HostileInput : public testing::SampleServiceTest {
  protected:
    testing::EventLog log;
    testing::RecordingWindow window{log};
    testing::FakeClock clock{log};

    void Fetch(const std::string& address) {
        // Building a page of megabytes can take the service a while (more under a
        // sanitizer); that is not a stalled peer.
        auto options = testing::ClientOptions();
        options.lowSpeedTime = std::chrono::seconds(15);
        Core core(window, options, &clock);
        window.SetAddress(Gb(address));
        OnFetchClicked(core.Pipeline());
        EXPECT_TRUE(core.Pipeline().gate.WaitUntilIdle(testing::kWorkLimit))
            << "the work did not end within a minute";
    }

    static void AddSinger(const std::string& id, std::vector<sample::Work> works,
                          std::string userId = {}, std::string nickname = "x") {
        sample::Singer singer;
        singer.id = id;
        singer.userId = std::move(userId);
        singer.nickname = std::move(nickname);
        singer.works = std::move(works);
        Service().AddSinger(std::move(singer));
    }
};

sample::Work Work(std::string id, std::string name) {
    sample::Work work;
    work.workId = std::move(id);
    work.songName = std::move(name);
    return work;
}

// Every request went to the service's own addresses, ids encoded.
void ExpectOnlyServiceRequests() {
    for (const auto& request : Service().Requests()) {
        EXPECT_EQ(request.find_first_of(" \r\n#"), std::string::npos) << request;
    }
}

TEST_F(HostileInput, AHugeName) {
    AddSinger("30000101", {Work("930000101", std::string(1 << 20, 'a')), Work("930000102", "b")});
    Fetch("http://changba.com/u/30000101");
    ASSERT_EQ(window.Rows().size(), 2u);
    EXPECT_EQ(window.Rows()[0][0].size(), 1u << 20);
    EXPECT_EQ(window.Rows()[1][1], "930000102");
}

TEST_F(HostileInput, ANameWithoutItsClosingQuote) {
    // The service sends a 1 MB name that never closes: the capture runs to the next quote in
    // the page, and the list stays in step.
    sample::Singer singer;
    singer.id = "30000102";
    singer.nickname = "x";
    singer.rawPages = {R"([{"workid":"1","songname":")" + std::string(1 << 20, 'a') + "\r\n" +
                       R"({"workid":"2","songname":"b","ismv":"style='display:none'"}])"};
    Service().AddSinger(std::move(singer));
    Fetch("http://changba.com/u/30000102");
    const auto rows = window.Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], std::string(1 << 20, 'a') + "  {") << "up to the next quote";
    EXPECT_EQ(rows[0][1], "1");
    EXPECT_EQ(rows[1][0], "b");
    EXPECT_EQ(rows[1][1], "2");
    EXPECT_EQ(rows[0][2], Gb("音乐")) << "the only format word goes to the first row";
}

TEST_F(HostileInput, APageOfTwoHundredThousandEscapes) {
    std::string name;
    for (int i = 0; i < 200'000; ++i) {
        name += i % 2 ? "\xE4\xB8\xAD" : "\xE6\x96\x87";  // 中, 文
    }
    AddSinger("30000103", {Work("930000104", name)});
    Fetch("http://changba.com/u/30000103");
    ASSERT_EQ(window.Rows().size(), 1u);
    EXPECT_EQ(window.Rows()[0][0], Gb(name));
}

TEST_F(HostileInput, APageOfEscapesThatInteract) {
    // A literal backslash before an escape makes the escapes of the page interact, so they
    // are replayed in order: 200,000 of them, 20,000 different.
    std::string name = "\\";
    for (int i = 0; i < 200'000; ++i) {
        const char32_t c = 0x4E00 + static_cast<char32_t>(i % 20'000);
        name += static_cast<char>(0xE0 | (c >> 12));
        name += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        name += static_cast<char>(0x80 | (c & 0x3F));
    }
    AddSinger("30000104", {Work("930000105", name)});
    Fetch("http://changba.com/u/30000104");
    ASSERT_EQ(window.Rows().size(), 1u);
    EXPECT_EQ(window.Rows()[0][0], "\\\\" + Gb(name.substr(1)));
}

TEST_F(HostileInput, AHomepageOfSixteenMebibytes) {
    // The nickname shows five times on the homepage: about 15 MB in all, under the 16 MiB cap.
    AddSinger("30000105", {Work("930000106", "a")}, {}, std::string(3'000'000, 'n'));
    Fetch("http://changba.com/u/30000105");
    EXPECT_EQ(window.Rows().size(), 1u);
}

TEST_F(HostileInput, IdsFullOfSeparators) {
    // A line break ends the user id on the homepage, and the id is sent in the program's
    // own encoding (GB18030), so this one is ASCII; work ids with line breaks are in the
    // play address tests.
    AddSinger("30000106", {Work("930000107", "a")}, "a b\t&#%2F?x=1/../");
    Fetch("http://changba.com/u/30000106");
    ASSERT_EQ(window.Rows().size(), 1u);
    EXPECT_EQ(window.Rows()[0][1], "930000107");
    ExpectOnlyServiceRequests();
}

TEST_F(HostileInput, AHugeTypedAddress) {
    Fetch("http://changba.com/u/" + std::string(1 << 20, '1'));
    EXPECT_EQ(log.Matching("status"),
              (std::vector<std::string>{"status 没有该用户", "status 右键即可复制信息"}));
    log.Clear();
    Fetch(std::string(1 << 20, 'x'));
    EXPECT_EQ(log.Matching("status"),
              (std::vector<std::string>{"status 输入的网址错误", "status 右键即可复制信息"}));
    ExpectOnlyServiceRequests();
}

}  // namespace
}  // namespace brelloq
