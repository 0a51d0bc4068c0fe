// The saving tests' fixture: a folder of the test's own and the Music folder moved beside
// it, the remembered folder forgotten before and after; the menu's command chosen, the
// folder chooser found, read and answered, the summary box read and closed; and the files
// the service sends, fetched by this process.

#include "remote/saving_fixture.h"

#include <algorithm>
#include <fstream>
#include <future>
#include <iterator>

#include "remote/remote_service.h"

namespace brelloq::remote {
namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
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

}  // namespace

int MenuPosition(std::wstring_view command) {
    return command == L"复制歌名"    ? 1
           : command == L"复制地址"  ? 2
           : command == L"下载这首…" ? 3
                                     : 4;  // 全部下载…
}

std::map<std::wstring, std::string> FilesIn(const fs::path& folder) {
    std::map<std::wstring, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[entry.path().filename().wstring()] = Contents(entry.path());
        }
    }
    return files;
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

std::wstring Summary(int saved, int present, int videos, int failed) {
    return L"已保存 " + std::to_wstring(saved) + L" 首，已存在 " + std::to_wstring(present) +
           L" 首，跳过视频 " + std::to_wstring(videos) + L" 首，失败 " + std::to_wstring(failed) +
           L" 首";
}

void Saving::SetUp() {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kSettingsKey, kSaveFolderValue);
    root_ = fs::temp_directory_path() / ("brelloq-saving-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(root_);
    folder_ = root_ / L"歌曲";
    fs::create_directories(folder_);
    // A Music folder of the test's, which the first chooser opens in.
    fs::create_directories(root_ / L"音乐" / L"我的歌");
    music_ = std::make_unique<MovedMusicFolder>(root_ / L"音乐");
    WindowTest::SetUp();
}

void Saving::TearDown() {
    WindowTest::TearDown();
    music_.reset();
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kSettingsKey, kSaveFolderValue);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

void Saving::ChooseFromMenu(int row, std::wstring_view command, bool fromKeyboard) {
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

HWND Saving::Chooser(std::chrono::milliseconds limit) {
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

std::vector<std::wstring> Saving::ChooserShows(HWND chooser) {
    HWND list = nullptr;
    EnumChildWindows(chooser, &FindListView, reinterpret_cast<LPARAM>(&list));
    return list != nullptr ? W().ListTexts(list) : std::vector<std::wstring>{};
}

::testing::AssertionResult Saving::ChooserComesToShow(HWND chooser,
                                                      const std::vector<std::wstring>& folders) {
    if (WaitFor([&] { return ChooserShows(chooser) == folders; })) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "the chooser shows " << ChooserShows(chooser).size() << " folders";
}

std::optional<int> Saving::ChooseFolder(HWND chooser, const std::wstring& folder) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(W().Focused(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.c_str()),
                        SMTO_ABORTIFHUNG, 5000, &result);
    for (int presses = 1; presses <= 5; ++presses) {
        W().PostKey(VK_RETURN);
        if (WaitFor([&] { return !IsWindow(chooser) || !IsWindowVisible(chooser); }, 2s)) {
            return presses;
        }
    }
    ADD_FAILURE() << "the chooser is still open after five presses of Enter on " << Utf8(folder);
    return std::nullopt;
}

void Saving::SaveInto(int row, std::wstring_view command, const std::wstring& folder) {
    ChooseFromMenu(row, command);
    HWND chooser = Chooser();
    ASSERT_NE(chooser, nullptr);
    const std::optional<int> presses = ChooseFolder(chooser, folder);
    ASSERT_TRUE(presses);
    EXPECT_LE(*presses, 2) << "Enter presses to choose " << Utf8(folder);
}

Saving::ShownBox Saving::NextBox(std::chrono::milliseconds limit) {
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

std::string Saving::BoxText(const ShownBox& shown) {
    if (shown.box.texts.size() != 1 || shown.box.buttons != 1) {
        return "a box of " + std::to_string(shown.box.texts.size()) + " texts and " +
               std::to_string(shown.box.buttons) + " buttons";
    }
    std::wstring text = shown.box.texts[0];
    text.erase(std::remove(text.begin(), text.end(), L'\r'), text.end());
    return Utf8(text);
}

}  // namespace brelloq::remote
