// brelloq.exe saving recordings, as a user saves them (window_fixture.h): the list's menu
// commands 下载这首… and 全部下载…, Windows' own folder chooser answered as a user answers it
// (a folder typed, Enter), the label's progress, the summary box, the files, closing during
// a saving and resuming its parts. The folder chosen last is remembered per user
// (HKCU\Software\Brelloq): these tests run alone (RUN_SERIAL), begin without it, and move
// the user's Music folder, where the first chooser opens, to a folder of their own.

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "remote/remote_service.h"
#include "remote/window_fixture.h"
#include "support/child_process.h"

namespace brelloq::remote {
namespace {

namespace fs = std::filesystem;

constexpr wchar_t kSettingsKey[] = L"Software\\Brelloq";
constexpr wchar_t kSaveFolderValue[] = L"SaveFolder";
constexpr wchar_t kChooserTitle[] = L"保存到文件夹";
const std::wstring kFirstLabel = L"quennor.example";

// The sample singer's audio recordings, saved under these names (the videos 夜曲 (Live) and
// 告白气球 are skipped).
const std::map<std::wstring, std::string> kSampleAudio = {{L"晴天.mp3", "900010001"},
                                                          {L"稻香.mp3", "900010002"},
                                                          {L"青花瓷.mp3", "900010004"},
                                                          {L"七里香.mp3", "900010005"},
                                                          {L"说好不哭.mp3", "900010007"}};

// A singer whose audio the service sends slowly, in pieces over about 3 s
// (with-sample-service): 岁月神偷 and 匆匆那年, and 晴天, a video.
const std::wstring kTrickledSinger = L"http://changba.com/u/20000008";
const std::map<std::wstring, std::string> kTrickledAudio = {{L"岁月神偷.mp3", "900080001"},
                                                            {L"匆匆那年.mp3", "900080002"}};

// The positions of the menu's commands, counted as the Down key reaches them (the
// separator is passed over).
int MenuPosition(std::wstring_view command) {
    return command == L"复制歌名"    ? 1
           : command == L"复制地址"  ? 2
           : command == L"下载这首…" ? 3
                                     : 4;  // 全部下载…
}

// brelloq-cli.exe, the build's or BRELLOQ_CLI (scripts/package tries the one it packed).
std::string CliProgram() {
    const char* other = std::getenv("BRELLOQ_CLI");
    return other != nullptr && *other != '\0' ? other : BRELLOQ_CLI;
}

std::string Contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every file in `folder`, by name, with its bytes.
std::map<std::wstring, std::string> FilesIn(const fs::path& folder) {
    std::map<std::wstring, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[entry.path().filename().wstring()] = Contents(entry.path());
        }
    }
    return files;
}

BOOL CALLBACK FindListView(HWND window, LPARAM lParam) {
    wchar_t windowClass[64] = {};
    GetClassNameW(window, windowClass, 64);
    if (std::wstring_view(windowClass) == L"SysListView32") {
        *reinterpret_cast<HWND*>(lParam) = window;
        return FALSE;
    }
    return TRUE;
}

// The audio as the service sends it, fetched by this process.
std::string ServiceBytes(const std::string& workId) {
    CurlHttpClient http(ClientOptions());
    return http.Get("http://changba.com/media/" + workId + ".mp3");
}

std::map<std::wstring, std::string> ServiceFiles(const std::map<std::wstring, std::string>& audio) {
    std::map<std::wstring, std::future<std::string>> fetching;
    for (const auto& [file, workId] : audio) {
        fetching[file] = std::async(std::launch::async, ServiceBytes, workId);
    }
    std::map<std::wstring, std::string> files;
    for (auto& [file, bytes] : fetching) {
        files[file] = bytes.get();
    }
    return files;
}

std::string Names(const std::map<std::wstring, std::string>& files) {
    std::string names;
    for (const auto& [name, bytes] : files) {
        names += Utf8(name) + " (" + std::to_string(bytes.size()) + " bytes) ";
    }
    return names;
}

std::wstring Progress(int finished, int of) {
    return L"下载中 " + std::to_wstring(finished) + L"/" + std::to_wstring(of);
}

std::wstring Summary(int saved, int present, int videos, int failed) {
    return L"已保存 " + std::to_wstring(saved) + L" 首，已存在 " + std::to_wstring(present) +
           L" 首，跳过视频 " + std::to_wstring(videos) + L" 首，失败 " + std::to_wstring(failed) +
           L" 首";
}

std::optional<std::wstring> RememberedFolder() {
    wchar_t text[1024] = {};
    DWORD bytes = sizeof text;
    if (RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, kSaveFolderValue, RRF_RT_REG_SZ, nullptr,
                     text, &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return text;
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

// A registry value of the user's, kept as it is and put back so when this goes.
class KeptValue {
  public:
    KeptValue(const wchar_t* key, const wchar_t* value) : key_(key), value_(value) {
        HKEY opened = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) {
            return;
        }
        DWORD bytes = 0;
        if (RegQueryValueExW(opened, value, nullptr, &type_, nullptr, &bytes) == ERROR_SUCCESS) {
            data_.resize(bytes);
            had_ = RegQueryValueExW(opened, value, nullptr, &type_, data_.data(), &bytes) ==
                   ERROR_SUCCESS;
        }
        RegCloseKey(opened);
    }
    ~KeptValue() {
        if (had_) {
            RegSetKeyValueW(HKEY_CURRENT_USER, key_, value_, type_, data_.data(),
                            static_cast<DWORD>(data_.size()));
        } else {
            RegDeleteKeyValueW(HKEY_CURRENT_USER, key_, value_);
        }
    }
    KeptValue(const KeptValue&) = delete;
    KeptValue& operator=(const KeptValue&) = delete;

  private:
    const wchar_t* key_;
    const wchar_t* value_;
    bool had_ = false;
    DWORD type_ = REG_NONE;
    std::vector<BYTE> data_;
};

// The user's Music folder moved to `to` while this lives, as Windows moves it when the user
// redirects it (the "My Music" value of HKCU's User Shell Folders, which
// SHGetKnownFolderPath reads, and of Shell Folders, where it notes what it found), then
// put back as it was.
class MovedMusicFolder {
  public:
    explicit MovedMusicFolder(const fs::path& to) {
        const std::wstring path = to.wstring();
        RegSetKeyValueW(HKEY_CURRENT_USER, kUserShellFolders, kMusic, REG_EXPAND_SZ, path.c_str(),
                        static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
    }

  private:
    static constexpr wchar_t kUserShellFolders[] =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    static constexpr wchar_t kShellFolders[] =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
    static constexpr wchar_t kMusic[] = L"My Music";

    KeptValue redirected_{kUserShellFolders, kMusic};
    KeptValue found_{kShellFolders, kMusic};
};

class Saving : public WindowTest {
  protected:
    void SetUp() override {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kSettingsKey, kSaveFolderValue);
        root_ =
            fs::temp_directory_path() / ("brelloq-saving-" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(root_);
        folder_ = root_ / L"歌曲";
        fs::create_directories(folder_);
        // A Music folder of the test's, which the first chooser opens in.
        fs::create_directories(root_ / L"音乐" / L"我的歌");
        music_ = std::make_unique<MovedMusicFolder>(root_ / L"音乐");
        WindowTest::SetUp();
    }
    void TearDown() override {
        WindowTest::TearDown();
        music_.reset();
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kSettingsKey, kSaveFolderValue);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Selects `row`, opens its menu (with a right-click on it, or from the keyboard) and
    // chooses `command` with the arrow keys and Enter.
    void ChooseFromMenu(int row, std::wstring_view command, bool fromKeyboard = false) {
        W().Select(row);
        if (fromKeyboard) {
            ASSERT_TRUE(W().Type({VK_SHIFT, VK_F10})) << "Shift+F10 was not taken";
        } else {
            const RECT rect = W().RowRect(row);
            const POINT onRow{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
            W().PostMouse(L"超级列表框1", WM_RBUTTONDOWN, onRow, MK_RBUTTON);
            W().PostMouse(L"超级列表框1", WM_RBUTTONUP, onRow);
        }
        HWND menu = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (menu = W().FindOwnWindow(L"#32768")) != nullptr; }))
            << "no menu on row " << row;
        for (int down = 0; down < MenuPosition(command); ++down) {
            PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
        }
        PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    }

    // The folder chooser, once it is open with the keyboard's focus in its name box; null
    // (and a failure) when it does not open within `limit`.
    HWND Chooser(std::chrono::milliseconds limit = 10s) {
        HWND chooser = nullptr;
        const bool open = WaitFor(
            [&] {
                chooser = W().FindOwnWindow(L"#32770", kChooserTitle);
                return chooser != nullptr && IsChild(chooser, W().Focused());
            },
            limit);
        if (!open) {
            ADD_FAILURE() << "no folder chooser with the focus in it within " << limit.count()
                          << " ms; the label says " << Utf8(W().Text(L"透明标签1"));
            return nullptr;
        }
        return chooser;
    }

    // What the chooser shows of the folder it is in: the folders there (it lists no files).
    std::vector<std::wstring> ChooserShows(HWND chooser) {
        HWND list = nullptr;
        EnumChildWindows(chooser, &FindListView, reinterpret_cast<LPARAM>(&list));
        return list != nullptr ? W().ListTexts(list) : std::vector<std::wstring>{};
    }

    // Whether the chooser comes to show exactly `folders` (it lists them once it has read
    // its folder); when it does not, the failure says how many it shows.
    ::testing::AssertionResult ChooserComesToShow(HWND chooser,
                                                  const std::vector<std::wstring>& folders) {
        if (WaitFor([&] { return ChooserShows(chooser) == folders; })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "the chooser shows " << ChooserShows(chooser).size() << " folders";
    }

    // Answers the chooser as a user does: types `folder` into its name box, where the
    // keyboard's focus is, and presses Enter until it closes. The presses it took, or
    // nothing (and a failure) when five did not close it.
    std::optional<int> ChooseFolder(HWND chooser, const std::wstring& folder) {
        DWORD_PTR result = 0;
        SendMessageTimeoutW(W().Focused(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.c_str()),
                            SMTO_ABORTIFHUNG, 5000, &result);
        for (int presses = 1; presses <= 5; ++presses) {
            W().PostKey(VK_RETURN);
            if (WaitFor([&] { return !IsWindow(chooser) || !IsWindowVisible(chooser); }, 2s)) {
                return presses;
            }
        }
        ADD_FAILURE() << "the chooser is still open after five presses of Enter on "
                      << Utf8(folder);
        return std::nullopt;
    }

    // Chooses `command` on `row` and answers the chooser with `folder`; the Enter presses
    // it took, which a user makes twice at most.
    void SaveInto(int row, std::wstring_view command, const std::wstring& folder) {
        ChooseFromMenu(row, command);
        HWND chooser = Chooser();
        ASSERT_NE(chooser, nullptr);
        const std::optional<int> presses = ChooseFolder(chooser, folder);
        ASSERT_TRUE(presses);
        EXPECT_LE(*presses, 2) << "Enter presses to choose " << Utf8(folder);
    }

    // The next box titled Brelloq, read and closed with its OK button, and what the label
    // showed while it was open.
    struct ShownBox {
        RunningWindow::Box box;
        std::wstring label;
    };
    ShownBox NextBox(std::chrono::milliseconds limit = 20s) {
        HWND box = nullptr;
        if (!WaitFor([&] { return (box = W().FindOwnWindow(L"#32770", L"Brelloq")) != nullptr; },
                     limit)) {
            ADD_FAILURE() << "no box within " << limit.count() << " ms; the label says "
                          << Utf8(W().Text(L"透明标签1"));
            return {};
        }
        ShownBox shown{W().ReadBox(box), W().Text(L"透明标签1")};
        W().PressOk(box);
        EXPECT_TRUE(WaitFor([&] { return !IsWindow(box); })) << "the box did not close";
        return shown;
    }

    // The box's one text, with a line per line, or what the box held instead.
    static std::string BoxText(const ShownBox& shown) {
        if (shown.box.texts.size() != 1 || shown.box.buttons != 1) {
            return "a box of " + std::to_string(shown.box.texts.size()) + " texts and " +
                   std::to_string(shown.box.buttons) + " buttons";
        }
        std::wstring text = shown.box.texts[0];
        text.erase(std::remove(text.begin(), text.end(), L'\r'), text.end());
        return Utf8(text);
    }

    std::map<std::wstring, std::string> Files() const { return FilesIn(folder_); }

    // Starts the program again after a test closed it.
    void Reopen() { WindowTest::SetUp(); }

    fs::path root_;
    fs::path folder_;
    std::unique_ptr<MovedMusicFolder> music_;
};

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

// The summary box waits for the user while the window goes on: a fetch begun while it is
// open fills the list before the box is closed.
TEST_F(Saving, TheWindowGoesOnWhileTheSummaryIsOpen) {
    Fetch(kSampleHomepage, 7);
    SaveInto(0, L"全部下载…", folder_.wstring());
    HWND box = nullptr;
    ASSERT_TRUE(
        WaitFor([&] { return (box = W().FindOwnWindow(L"#32770", L"Brelloq")) != nullptr; }, 20s))
        << "no summary";
    W().SetText(L"编辑框1", L"http://changba.com/u/20000003");
    W().Click(L"按钮1");
    EXPECT_TRUE(WaitFor([&] { return W().RowCount() == 60 && !W().Cell(59, 2).empty(); }))
        << "the fetch's rows waited behind the summary box: " << W().RowCount() << " rows";
    EXPECT_TRUE(IsWindow(box)) << "the box is still open";
    W().PressOk(box);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(box); })) << "the box did not close";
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

// Closing the window while it saves ends the program with 0 within a second and keeps the
// parts; the next saving fetches only what they lack.
TEST_F(Saving, ClosingKeepsThePartsTheNextSavingResumes) {
    auto service = std::async(std::launch::async, ServiceFiles, kTrickledAudio);
    Fetch(kTrickledSinger, 3);
    SaveInto(0, L"全部下载…", folder_.wstring());
    const auto partsHoldBytes = [&] {
        int held = 0;
        for (const auto& [name, bytes] : Files()) {
            held += name.ends_with(L".part") && !bytes.empty() ? 1 : 0;
        }
        return held == 2;
    };
    ASSERT_TRUE(WaitFor(partsHoldBytes, 10s)) << Names(Files());

    // Another saving meanwhile is refused, with no chooser.
    ChooseFromMenu(1, L"下载这首…");
    EXPECT_TRUE(WaitForText(L"透明标签1", L"正在下载，请稍候"));
    EXPECT_EQ(W().FindOwnWindow(L"#32770"), nullptr);

    const auto closing = std::chrono::steady_clock::now();
    const std::optional<DWORD> code = W().CloseAndWait(1s);
    EXPECT_EQ(code, std::optional<DWORD>(0))
        << "after "
        << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 closing)
               .count()
        << " ms";
    window_.reset();
    std::map<std::wstring, std::size_t> parts;
    for (const auto& [name, bytes] : Files()) {
        EXPECT_TRUE(name.ends_with(L".part") || name.ends_with(L".part.info")) << Utf8(name);
        if (name.ends_with(L".part")) {
            parts[name.substr(0, name.size() - 5)] = bytes.size();
        }
    }
    ASSERT_EQ(parts.size(), 2u) << Names(Files());

    // 匆匆那年's part is marked, its bytes replaced by as many of another: a saving that
    // fetched it from its first byte would overwrite them.
    const std::size_t marked = parts.at(L"匆匆那年.mp3");
    std::ofstream(folder_ / L"匆匆那年.mp3.part", std::ios::binary | std::ios::trunc)
        << std::string(marked, 'M');

    Reopen();
    if (HasFatalFailure()) {
        return;
    }
    Fetch(kTrickledSinger, 3);
    SaveInto(0, L"全部下载…", folder_.wstring());
    EXPECT_EQ(BoxText(NextBox()), Utf8(Summary(2, 0, 1, 0)));
    std::map<std::wstring, std::string> expected = service.get();
    for (const auto& [name, size] : parts) {
        ASSERT_LT(size, expected[name].size()) << Utf8(name) << " was whole before the close";
    }
    expected[L"匆匆那年.mp3"].replace(0, marked, std::string(marked, 'M'));
    const std::map<std::wstring, std::string> files = Files();
    EXPECT_TRUE(files == expected) << "saved: " << Names(files) << "; expected " << Names(expected);
    EXPECT_EQ(files.at(L"匆匆那年.mp3").substr(0, marked), std::string(marked, 'M'))
        << "the part's bytes were fetched again";
}

// A close while a box of the saving's own is open, modal over the window: the program ends
// with 0 within a second all the same.
struct OpenBoxCase {
    const char* name;
    bool saved;  // the saving ran to its summary; otherwise its chooser is still open
};

void PrintTo(const OpenBoxCase& c, std::ostream* out) {
    *out << c.name;
}

class ClosingOver : public Saving, public ::testing::WithParamInterface<OpenBoxCase> {};

TEST_P(ClosingOver, EndsTheProgramAtOnce) {
    Fetch(kSampleHomepage, 7);
    if (GetParam().saved) {
        SaveInto(0, L"全部下载…", folder_.wstring());
        ASSERT_TRUE(WaitFor([&] { return W().FindOwnWindow(L"#32770", L"Brelloq") != nullptr; }))
            << "no summary";
    } else {
        ChooseFromMenu(0, L"全部下载…");
        ASSERT_NE(Chooser(), nullptr);
    }
    const auto closing = std::chrono::steady_clock::now();
    EXPECT_EQ(W().CloseAndWait(1s), std::optional<DWORD>(0))
        << "after "
        << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 closing)
               .count()
        << " ms";
    window_.reset();
}

INSTANTIATE_TEST_SUITE_P(Cases, ClosingOver,
                         ::testing::Values(OpenBoxCase{"the_chooser", false},
                                           OpenBoxCase{"the_summary", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Saving, AFolderThatCannotBeWrittenIsInTheSummary) {
    Fetch(kSampleHomepage, 7);
    SaveInto(0, L"全部下载…", UnwritableFolder());
    // The first failure on a second line, with the system's reason.
    const std::string summary = BoxText(NextBox());
    const std::string failure =
        Utf8(Summary(0, 0, 2, 5)) + "\n" + Utf8(L"晴天.mp3：cannot write 晴天.mp3.part: ");
    EXPECT_TRUE(summary.starts_with(failure) && summary.size() > failure.size()) << summary;
    EXPECT_TRUE(WaitForText(L"透明标签1", kFirstLabel));
}

}  // namespace
}  // namespace brelloq::remote
