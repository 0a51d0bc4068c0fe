// The fetch pipeline end to end against the sample service in another process: a recording
// window, a fake clock, and the real client over HTTP and HTTPS.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "remote/remote_service.h"
#include "shell/core.h"
#include "support/limits.h"
#include "support/recording_window.h"
#include "text/charset.h"

namespace brelloq {
namespace {

using namespace std::chrono_literals;
using testing::EventLog;
using testing::FakeClock;
using testing::RecordingWindow;

// log is declared first so it is built before window and clock, which both take it; members are
// built in declaration order, and both record into this one log.
class RemotePipeline : public ::testing::Test {
  protected:
    EventLog log;
    RecordingWindow window{log};
    FakeClock clock{log};

    // Types the address, clicks, and waits until the run has ended.
    void Fetch(Core& core, const std::string& address) {
        window.SetAddress(Gb(address));
        OnFetchClicked(core.Pipeline());
        // EXPECT rather than ASSERT, so the caller's own checks still run and report after a run
        // that did not end.
        EXPECT_TRUE(core.Pipeline().gate.WaitUntilIdle(testing::kWorkLimit))
            << "the work did not end within a minute";
    }
};

// Homepages are built as plain http because AddressesThatGiveNoList shows that a typed https
// address is refused.
std::string Homepage(const std::string& id) {
    return "http://changba.com/u/" + id;
}

// A new Core for each case; rows read as name|id|kind. Three pages give 60 rows and the capped
// case 2000, that is 20 rows a page, so a cap of 100 pages gives 100 × 20. After each run the
// button must be enabled again and its caption restored.
TEST_F(RemotePipeline, SingersFromHomepageToList) {
    struct Case {
        const char* name;
        std::string id;
        std::size_t rows;
        std::string firstRow;
    };
    const Case cases[] = {
        {"no works", "20000001", 0, ""},
        {"one page", "48151623", 7, "晴天|900010001|音乐"},
        {"three pages", "20000003", 60, ""},
        {"over 100 pages: the first 100", "20000004", 2000, ""},
        {"a short user id", "20000007", 3, ""},
        {"a long user id", "20000008", 3, ""},
    };
    for (const auto& c : cases) {
        Core core(window, remote::ClientOptions(), &clock);
        Fetch(core, Homepage(c.id));
        const auto rows = window.RowsUtf8();
        ASSERT_EQ(rows.size(), c.rows) << c.name;
        if (!c.firstRow.empty()) {
            EXPECT_EQ(rows[0], c.firstRow) << c.name;
        }
        EXPECT_TRUE(window.ButtonEnabled()) << c.name;
        EXPECT_EQ(window.Caption(), "点击获取下载地址") << c.name;
    }
}

// Escapes, backslashes, markup fragments and names equal to the kind labels must come through
// unchanged; no row appears for 900060008, and the last row has an empty id.
TEST_F(RemotePipeline, NamesWithTraps) {
    Core core(window, remote::ClientOptions(), &clock);
    Fetch(core, Homepage("20000006"));
    EXPECT_EQ(window.RowsUtf8(), (std::vector<std::string>{
                                     "音乐 of the above|900060001|视频",
                                     "我的视频轮滑|900060002|音乐",
                                     "Inline Skater|900060003|音乐",
                                     R"(a\|900060004|音乐)",
                                     R"(C:\\music\\夜曲|900060005|音乐)",
                                     "|900060006|音乐",
                                     "麦霸之夜|900060007|视频",
                                     "没有作品号|900060009|音乐",
                                     "style='display:视频'|900060010|音乐",
                                     R"(Back In Black (AC\/DC)|900060011|音乐)",
                                     R"(\晴\天||音乐)",
                                 }));
    // A successful run must log no status event.
    EXPECT_EQ(log.Matching("status"), std::vector<std::string>{}) << "a good run says nothing";
}

TEST_F(RemotePipeline, AddressesThatGiveNoList) {
    struct Case {
        const char* name;
        std::string typed;
        std::string status;
    };
    const Case cases[] = {
        {"https is not the typed form", "https://changba.com/u/48151623", "status 输入的网址错误"},
        {"no address", "", "status 输入的网址错误"},
        {"an unknown user", Homepage("99999999"), "status 没有该用户"},
        {"an address off the service", "https://evil.example/?next=" + Homepage("48151623"),
         "status 没有该用户"},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so Matching sees only this run's statuses; the first one must be
        // the expected message.
        log.Clear();
        Core core(window, remote::ClientOptions(), &clock);
        Fetch(core, c.typed);
        EXPECT_TRUE(window.Rows().empty()) << c.name;
        const auto statuses = log.Matching("status");
        ASSERT_FALSE(statuses.empty()) << c.name;
        EXPECT_EQ(statuses.front(), c.status) << c.name;
    }
}

TEST_F(RemotePipeline, ShutdownDuringASilentHomepageReturnsPromptly) {
    auto options = remote::ClientOptions();
    // A 60 s stall limit keeps the client from giving up by itself, so a quick return can only
    // come from Shutdown ending the pending request.
    options.lowSpeedTime = 60s;
    Core core(window, options, &clock);
    window.SetAddress(Gb(Homepage("70000001")));  // never answers
    OnFetchClicked(core.Pipeline());
    std::this_thread::sleep_for(300ms);  // the request is out
    const auto start = std::chrono::steady_clock::now();
    core.Shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
}

}  // namespace
}  // namespace brelloq
