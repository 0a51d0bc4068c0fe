// The row actions headless: a recording window and platform doubles, the real client
// against the sample service.

#include "songlist/row_actions.h"

#include <gtest/gtest.h>

#include "shell/core.h"
#include "support/limits.h"
#include "support/recording_window.h"
#include "support/sample_service_env.h"
#include "text/charset.h"

namespace brelloq {
namespace {

using testing::EventLog;
using testing::Service;

class RowActionsTest : public testing::SampleServiceTest {
  protected:
    EventLog log;
    testing::RecordingWindow window{log};
    testing::FakeClock clock{log};
    testing::LoggingClipboard clipboard{log};
    testing::LoggingPlayer player{log};
    testing::LoggingMessageBox messages{log};
    Core core{window, testing::ClientOptions(), &clock};
    RowActions actions{RowActions::Parts{.window = window,
                                         .notices = core.Notices(),
                                         .http = core.Http(),
                                         .clock = core.GetClock(),
                                         .workers = core.GetWorkers(),
                                         .clipboard = clipboard,
                                         .player = player,
                                         .messages = messages}};

    // Lists a singer, selects a row and forgets what the listing logged.
    void ListAndSelect(const std::string& singer, int row) {
        window.SetAddress(Gb("http://changba.com/u/" + singer));
        OnFetchClicked(core.Pipeline());
        EXPECT_TRUE(core.Pipeline().gate.WaitUntilIdle(testing::kWorkLimit))
            << "the work did not end within a minute";
        window.Select(row);
        log.Clear();
        Service().ResetCounters();
    }

    std::vector<std::string> AfterWorkers() {
        EXPECT_TRUE(core.GetWorkers().WaitUntilIdle(testing::kWorkLimit))
            << "the work did not end within a minute";
        return log.Events();
    }
};

constexpr char kPlayUrl[] = "/member/personcenter/loadplayurl.php";

TEST_F(RowActionsTest, CopyName) {
    ListAndSelect("48151623", 0);
    OnCopyNameChosen(actions);
    EXPECT_EQ(AfterWorkers(), (std::vector<std::string>{"clipboard 晴天", "status 歌名复制成功",
                                                        "wait 2000", "status Quennor论坛"}));
}

TEST_F(RowActionsTest, CopyEmptyNameLeavesTheClipboard) {
    ListAndSelect("20000006", 5);
    OnCopyNameChosen(actions);
    EXPECT_EQ(AfterWorkers(),
              (std::vector<std::string>{"status 歌名复制失败", "wait 2000", "status Quennor论坛"}));
}

TEST_F(RowActionsTest, CopyAddressResolvesOnceAndReportsThatResult) {
    ListAndSelect("48151623", 0);
    OnCopyAddressChosen(actions);
    EXPECT_EQ(AfterWorkers(),
              (std::vector<std::string>{"clipboard http://changba.com/media/900010001.mp3",
                                        "status 地址复制成功", "wait 2000", "status Quennor论坛"}));
    EXPECT_EQ(Service().RequestCount(kPlayUrl), 1);
}

TEST_F(RowActionsTest, CopyAddressThatIsNotFound) {
    ListAndSelect("48151623", 0);
    Service().SetFault(kPlayUrl, sample::Fault::Http500);
    OnCopyAddressChosen(actions);
    EXPECT_EQ(AfterWorkers(),
              (std::vector<std::string>{"status 地址复制失败", "wait 2000", "status Quennor论坛"}));
}

TEST_F(RowActionsTest, CopyAddressOfAVideoCopiesNothing) {
    ListAndSelect("48151623", 2);
    OnCopyAddressChosen(actions);
    EXPECT_EQ(AfterWorkers(), (std::vector<std::string>{"status 暂时不支持视频", "wait 2000",
                                                        "status quennor.example"}));
    EXPECT_EQ(Service().RequestCount(), 0);
}

// Each action takes its row's values when the user acts: a selection changed right after
// the command (another row, a video) does not move it.
TEST_F(RowActionsTest, AnActionStaysWithItsRow) {
    ListAndSelect("48151623", 0);
    OnCopyAddressChosen(actions);
    window.Select(2);  // 夜曲 (Live), a video
    EXPECT_EQ(AfterWorkers(),
              (std::vector<std::string>{"clipboard http://changba.com/media/900010001.mp3",
                                        "status 地址复制成功", "wait 2000", "status Quennor论坛"}));
    log.Clear();
    // With several rows selected, the current one; another selected row once it is not.
    window.SelectRows({4, 1, 3}, 1);
    OnCopyNameChosen(actions);
    window.SelectRows({4, 3}, 1);
    OnCopyNameChosen(actions);
    AfterWorkers();
    EXPECT_EQ(log.Matching("clipboard"),
              (std::vector<std::string>{"clipboard 稻香", "clipboard 七里香"}));
}

TEST_F(RowActionsTest, Preview) {
    struct Case {
        const char* name;
        int row;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"audio", 0, {"player http://changba.com/media/900010001.mp3"}},
        {"video: the notice, then the player all the same",
         2,
         {"message 暂时不支持视频", "player http://changba.com/media/900010003.mp3"}},
        {"no selection: an empty work id gives the empty address", -1, {"player "}},
    };
    ListAndSelect("48151623", 0);
    for (const auto& c : cases) {
        window.Select(c.row);
        log.Clear();
        OnListDoubleClicked(actions);
        EXPECT_EQ(AfterWorkers(), c.events) << c.name;
    }
}

TEST_F(RowActionsTest, OnlyTheLatestPreviewReachesThePlayer) {
    ListAndSelect("48151623", 0);
    Service().SetDelay("/s/900010001", std::chrono::milliseconds(200));
    OnListDoubleClicked(actions);  // slow
    window.Select(1);
    OnListDoubleClicked(actions);  // fast, and later
    EXPECT_EQ(AfterWorkers(),
              std::vector<std::string>{"player http://changba.com/media/900010002.mp3"});
}

// Twenty copies at once, beside a preview and a fetch, against a slow service: every
// worker ends with its own complete sequence.
TEST_F(RowActionsTest, ManyActionsAtOnce) {
    ListAndSelect("48151623", 0);
    Service().SetDelay("/", std::chrono::milliseconds(30));
    window.SetAddress(Gb("http://changba.com/u/20000003"));
    OnFetchClicked(core.Pipeline());
    for (int i = 0; i < 20; ++i) {
        OnCopyAddressChosen(actions);
    }
    OnListDoubleClicked(actions);
    EXPECT_TRUE(core.Pipeline().gate.WaitUntilIdle(testing::kWorkLimit))
        << "the work did not end within a minute";
    const auto events = AfterWorkers();
    EXPECT_EQ(window.Rows().size(), 60u);
    // The fetch empties the list at once, so a copy may find its row or not; either way
    // it reports. Only the latest result's wait writes the final text, so the label ends on
    // it, however the copies overlapped.
    int results = 0;
    int finals = 0;
    for (const auto& event : events) {
        results += event == "status 地址复制成功" || event == "status 地址复制失败";
        finals += event == "status Quennor论坛";
    }
    EXPECT_EQ(results, 20);
    EXPECT_GE(finals, 1);
    EXPECT_LE(finals, 20);
    EXPECT_EQ(log.Matching("status").back(), "status Quennor论坛") << "the label ends as it should";
    EXPECT_EQ(log.Matching("player").size(), 1u);
}

// Overlapping actions: each result text stands its whole time. An earlier action's wait
// that ends while a later result stands writes nothing over it.
TEST(OverlappingResults, OnlyTheLatestResultGivesWayToItsFinalText) {
    EventLog log;
    testing::RecordingWindow window{log};
    testing::ManualClock clock{log};
    testing::LoggingClipboard clipboard{log};
    testing::LoggingPlayer player{log};
    testing::LoggingMessageBox messages{log};
    Core core{window, testing::ClientOptions(), &clock};
    RowActions actions{RowActions::Parts{.window = window,
                                         .notices = core.Notices(),
                                         .http = core.Http(),
                                         .clock = core.GetClock(),
                                         .workers = core.GetWorkers(),
                                         .clipboard = clipboard,
                                         .player = player,
                                         .messages = messages}};
    // A refused fetch shows its text for 1000 ms; two copies of a name follow at once.
    window.SetAddress(Gb("not an address"));
    OnFetchClicked(core.Pipeline());
    ASSERT_TRUE(testing::WaitFor([&] { return clock.Waiting() == 1; }));
    window.AppendRow();  // the refused fetch has emptied the list by now
    window.SetCell(0, 0, Gb("晴天"));
    window.Select(0);
    OnCopyNameChosen(actions);
    ASSERT_TRUE(testing::WaitFor([&] { return clock.Waiting() == 2; }));
    window.SetCell(0, 0, Text());
    OnCopyNameChosen(actions);
    ASSERT_TRUE(testing::WaitFor([&] { return clock.Waiting() == 3; }));

    clock.Release(0);  // the fetch's second is over
    EXPECT_TRUE(core.Pipeline().gate.WaitUntilIdle(testing::kWorkLimit))
        << "the work did not end within a minute";
    clock.Release(1);  // the first copy's two seconds are over
    ASSERT_TRUE(testing::WaitFor([&] { return clock.Waiting() == 1; }));
    EXPECT_EQ(window.Status(), "歌名复制失败") << "the latest result still stands";

    clock.Release(2);
    EXPECT_TRUE(core.GetWorkers().WaitUntilIdle(testing::kWorkLimit))
        << "the work did not end within a minute";
    EXPECT_EQ(log.Matching("status"),
              (std::vector<std::string>{"status 输入的网址错误", "status 歌名复制成功",
                                        "status 歌名复制失败", "status Quennor论坛"}));
}

}  // namespace
}  // namespace brelloq
