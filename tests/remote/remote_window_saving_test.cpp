// brelloq.exe saving recordings, as a user saves them (saving_fixture.h): the list's menu
// commands 下载这首… and 全部下载…, Windows' own folder chooser answered as a user answers it
// (a folder typed, Enter; the name's form and the tags chosen in it), the label's progress,
// the summary box, the files saved, skipped, cancelled or failed (closing during a saving:
// remote_window_saving_during_test.cpp). The choice made last is remembered per user
// (HKCU\Software\Brelloq): these tests run alone (RUN_SERIAL), begin without it, and move
// the user's Music folder, where the first chooser opens, to a folder of their own.

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "download/tags.h"
#include "remote/remote_service.h"
#include "remote/saving_fixture.h"
#include "support/child_process.h"

namespace brelloq::remote {
namespace {

namespace fs = std::filesystem;

// The sample singer's audio recordings, saved under these names (the videos 夜曲 (Live) and
// 告白气球 are skipped).
const std::map<std::wstring, std::string> kSampleAudio = {{L"晴天.mp3", "900010001"},
                                                          {L"稻香.mp3", "900010002"},
                                                          {L"青花瓷.mp3", "900010004"},
                                                          {L"七里香.mp3", "900010005"},
                                                          {L"说好不哭.mp3", "900010007"}};

// brelloq-cli.exe, the build's or BRELLOQ_CLI (scripts/package tries the one it packed).
std::string CliProgram() {
    const char* other = std::getenv("BRELLOQ_CLI");
    return other != nullptr && *other != '\0' ? other : BRELLOQ_CLI;
}

std::wstring Progress(int finished, int of) {
    return L"下载中 " + std::to_wstring(finished) + L"/" + std::to_wstring(of);
}

// A folder no file can be made in: under Wine the kernel's /sys/kernel (drive Z: is the
// root of the machine), where not even root may make one; on Windows the system's folder,
// which only an elevated program may write.
std::wstring UnwritableFolder() {
    if (UnderWine()) {
        return L"Z:\\sys\\kernel";
    }
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    return windows;
}

// The label's texts, each as it changes, from now until Stop.
class LabelWatch {
  public:
    explicit LabelWatch(RunningWindow& window)
        : watcher_([this, &window] {
              while (!stop_) {
                  const std::wstring text = window.Text(L"透明标签1");
                  if (texts_.empty() || texts_.back() != text) {
                      texts_.push_back(text);
                  }
                  std::this_thread::sleep_for(2ms);
              }
          }) {}
    ~LabelWatch() { Stop(); }
    LabelWatch(const LabelWatch&) = delete;
    LabelWatch& operator=(const LabelWatch&) = delete;

    const std::vector<std::wstring>& Stop() {
        stop_ = true;
        if (watcher_.joinable()) {
            watcher_.join();
        }
        return texts_;
    }

  private:
    std::atomic<bool> stop_ = false;
    std::vector<std::wstring> texts_;
    std::thread watcher_;
};

// What the window saved is what the service sends, under the names brelloq-cli gives the
// same recordings; the label counts the files as they finish; the next saving opens where
// this one saved.
TEST_F(Saving, EveryRecordingIntoATypedFolder) {
    auto service = std::async(std::launch::async, ServiceFiles, kSampleAudio);
    Fetch(kSampleHomepage, 7);
    LabelWatch watch(W());
    SaveInto(0, L"全部下载…", folder_.wstring());
    const ShownBox summary = NextBox();
    const std::vector<std::wstring> labels = watch.Stop();
    EXPECT_EQ(BoxText(summary), Utf8(Summary(5, 0, 2, 0)));
    EXPECT_EQ(Utf8(summary.label), Utf8(Progress(5, 5))) << "the label while the summary is open";
    EXPECT_TRUE(WaitForText(L"透明标签1", kFirstLabel)) << "the label after the summary";

    const std::map<std::wstring, std::string> files = Files();
    const std::map<std::wstring, std::string> expected = service.get();
    EXPECT_TRUE(files == expected) << "saved: " << Names(files) << "; sent: " << Names(expected);

    // brelloq-cli saves the same recordings under the same names.
    const fs::path byCli = root_ / L"命令行";
    std::vector<std::string> arguments = {CliProgram(), "download", Utf8(kSampleHomepage), "--dir",
                                          Utf8(byCli.wstring())};
    for (const auto& mapping : ConnectTo()) {
        arguments.insert(arguments.end(), {"--connect-to", mapping});
    }
    arguments.insert(arguments.end(), {"--cacert", Service().caFile});
    const testing::ProcessRun run = testing::RunProcess(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::map<std::wstring, std::string> cliFiles = FilesIn(byCli);
    EXPECT_TRUE(files == cliFiles) << "brelloq-cli saved: " << Names(cliFiles);

    // 下载中 0/5 first, then 下载中 N/5 with N rising, then the label's own text again.
    ASSERT_GE(labels.size(), 3u);
    EXPECT_EQ(labels.front(), kFirstLabel);
    EXPECT_EQ(Utf8(labels[1]), Utf8(Progress(0, 5)));
    int last = 0;
    for (std::size_t i = 2; i < labels.size() && labels[i] != kFirstLabel; ++i) {
        const std::wstring& text = labels[i];
        ASSERT_TRUE(text.starts_with(L"下载中 ") && text.ends_with(L"/5")) << Utf8(text);
        const int finished = std::stoi(text.substr(4));
        EXPECT_GT(finished, last) << Utf8(text);
        EXPECT_LE(finished, 5) << Utf8(text);
        last = finished;
    }

    // The next saving opens where this one saved: the chooser shows that folder's folder.
    EXPECT_EQ(Utf8(RememberedFolder().value_or(L"")), Utf8(folder_.wstring()));
    fs::create_directory(folder_ / L"旧歌");
    ChooseFromMenu(3, L"全部下载…");
    HWND chooser = Chooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(ChooserComesToShow(chooser, {L"旧歌"}));
    ASSERT_TRUE(ChooseFolder(chooser, folder_.wstring()));
    EXPECT_EQ(BoxText(NextBox()), Utf8(Summary(0, 5, 2, 0)));
    EXPECT_TRUE(Files() == expected);
}

enum class Answer {
    kNoChooser,    // no chooser opens
    kFolderTyped,  // the test's folder is typed into it
    kCancelled,    // it is closed with Escape
};

struct ChoiceCase {
    const char* name;
    int row;
    const wchar_t* command;
    bool fromKeyboard;  // the menu opened with Shift+F10 rather than a right-click
    Answer answer;
    std::wstring box;                 // the text of the box that follows; empty: none
    std::vector<std::wstring> files;  // the files saved
};

void PrintTo(const ChoiceCase& c, std::ostream* out) {
    *out << c.name;
}

class SavingChoice : public Saving, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(SavingChoice, SavesWhatWasChosen) {
    const ChoiceCase& c = GetParam();
    Fetch(kSampleHomepage, 7);
    ChooseFromMenu(c.row, c.command, c.fromKeyboard);
    if (c.answer != Answer::kNoChooser) {
        HWND chooser = Chooser();
        ASSERT_NE(chooser, nullptr);
        EXPECT_TRUE(ChooserComesToShow(chooser, {L"我的歌"}))
            << "the first chooser does not open in the Music folder";
        if (c.answer == Answer::kFolderTyped) {
            const std::optional<int> presses = ChooseFolder(chooser, folder_.wstring());
            ASSERT_TRUE(presses);
            EXPECT_LE(*presses, 2);
        } else {
            W().PostKey(VK_ESCAPE);
            ASSERT_TRUE(WaitFor([&] { return !IsWindow(chooser); })) << "Escape left it open";
        }
    }
    if (!c.box.empty()) {
        EXPECT_EQ(BoxText(NextBox()), Utf8(c.box));
    } else {
        EXPECT_FALSE(WaitFor([&] { return W().FindOwnWindow(L"#32770") != nullptr; }, 1s))
            << "a box after all; the label says " << Utf8(W().Text(L"透明标签1"));
    }
    EXPECT_EQ(W().FindOwnWindow(L"#32770", kChooserTitle), nullptr);
    EXPECT_TRUE(WaitForText(L"透明标签1", kFirstLabel));
    std::vector<std::wstring> files;
    for (const auto& [name, bytes] : Files()) {
        files.push_back(name);
    }
    EXPECT_EQ(files, c.files) << Names(Files());
    if (c.answer != Answer::kFolderTyped) {
        EXPECT_FALSE(RememberedFolder()) << "nothing chosen, nothing remembered";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SavingChoice,
    ::testing::Values(
        // 稻香, from the menu Shift+F10 opens.
        ChoiceCase{"one_row_from_the_keyboard", 1, L"下载这首…", true, Answer::kFolderTyped,
                   Summary(1, 0, 0, 0), std::vector<std::wstring>{L"稻香.mp3"}},
        // 夜曲 (Live): the notice a preview shows, and no chooser.
        ChoiceCase{
            "a_video_row", 2, L"下载这首…", false, Answer::kNoChooser, L"暂时不支持视频", {}},
        ChoiceCase{"cancelled", 0, L"全部下载…", false, Answer::kCancelled, L"", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Several rows chosen with the mouse (Ctrl+click), the menu opened on one of them: those
// rows are saved, the video among them skipped and counted in the summary, under the names
// a saving of the whole list gives them.
TEST_F(Saving, SelectedRows) {
    Fetch(kSampleHomepage, 7);
    W().ClickRow(1);              // 稻香
    W().ClickRow(3, MK_CONTROL);  // 青花瓷
    W().ClickRow(2, MK_CONTROL);  // 夜曲 (Live), a video
    ASSERT_TRUE(WaitFor([&] { return W().SelectedPositions() == std::vector<int>{1, 2, 3}; }));
    W().RightClickRow(3);
    HWND menu = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (menu = W().FindOwnWindow(L"#32768")) != nullptr; }));
    for (int down = 0; down < MenuPosition(L"下载这首…"); ++down) {
        PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
    }
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    HWND chooser = Chooser();
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(ChooseFolder(chooser, folder_.wstring()));
    EXPECT_EQ(BoxText(NextBox()), Utf8(Summary(2, 0, 1, 0)));
    std::vector<std::wstring> files;
    for (const auto& [name, bytes] : Files()) {
        files.push_back(name);
    }
    EXPECT_EQ(files, (std::vector<std::wstring>{L"稻香.mp3", L"青花瓷.mp3"})) << Names(Files());
    EXPECT_EQ(W().SelectedPositions(), (std::vector<int>{1, 2, 3})) << "the selection stays";
}

// Said at once, in the window's words, with the folder on a line of its own: no saving
// begins and nothing is asked of the service.
TEST_F(Saving, AFolderThatCannotBeWrittenIsSaidAtOnce) {
    Fetch(kSampleHomepage, 7);
    LabelWatch watch(W());
    SaveInto(0, L"全部下载…", UnwritableFolder());
    const std::string said = BoxText(NextBox());
    const std::vector<std::wstring> labels = watch.Stop();
    EXPECT_TRUE(said.starts_with(Utf8(L"无法写入所选的文件夹：")) &&
                said.ends_with("\n" + Utf8(UnwritableFolder())))
        << said;
    EXPECT_EQ(labels, std::vector<std::wstring>{kFirstLabel}) << "no 下载中: nothing began";
}

// A box has no owner: once it is closed, the window takes the keyboard back, as after the
// greeting, so keys reach the list without a click. The notice of a video, then a summary.
TEST_F(Saving, TheWindowTakesTheKeyboardBackWhenABoxCloses) {
    Fetch(kSampleHomepage, 7);
    const auto keyboardBack = [&] {
        return WaitFor([&] { return GetForegroundWindow() == W().Main() && W().Focused(); });
    };
    ChooseFromMenu(2, L"下载这首…");  // 夜曲 (Live), a video: the notice, and no chooser
    NextBox();
    EXPECT_TRUE(keyboardBack()) << "after the notice";
    SaveInto(0, L"全部下载…", folder_.wstring());
    NextBox();
    EXPECT_TRUE(keyboardBack()) << "after the summary";
}

}  // namespace
}  // namespace brelloq::remote
