// The saving tests' fixture: a folder of the test's own and the Music folder moved beside
// it, the remembered choice forgotten before and after; the menu's command chosen, the
// folder chooser found, read and answered (its name's form and tags' box too), the summary
// box read and closed; the files saved, read with or without their tags; and the files the
// service sends, fetched by this process.

#include "remote/saving_fixture.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>

#include "download/folder_record.h"
#include "download/tags.h"
#include "remote/remote_service.h"
#include "remote/window_messages_win.h"

namespace brelloq::remote {
namespace {

namespace fs = std::filesystem;

// Helpers and the Saving fixture's steps that drive a running window's saving commands from
// outside its process. SetUp forgets the remembered choice, makes a per-process folder with a
// Music folder moved into it, and only then starts the window; TearDown undoes this in reverse. A
// save runs as ChooseFromMenu, then Chooser, then ChooseFolder (SaveInto chains these), then
// NextBox for the summary box. Every message to another process's control goes through SendTo, so
// a hung control costs at most kSendLimitMs. Saved files are read back by name, whole or without
// their tags, and compared with the bytes this process fetches from the service.
std::string Contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// EnumChildWindows callback: puts the first SysListView32 found into the HWND that lParam points
// at, and returns FALSE to stop the enumeration there.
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
    // Each call builds its own client, so each thread started by ServiceFiles fetches with its
    // own.
    CurlHttpClient http(ClientOptions());
    return http.Get("http://changba.com/media/" + workId + ".mp3");
}

// Only regular files directly in `folder` count, and the folder record is skipped. With `whole`
// false, each file's bytes pass through download::WithoutTag first. The map is keyed by file name.
std::map<std::wstring, std::string> Read(const fs::path& folder, bool whole) {
    std::map<std::wstring, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().filename() != download::kRecordFileName) {
            const std::string bytes = Contents(entry.path());
            files[entry.path().filename().wstring()] =
                whole ? bytes : std::string(download::WithoutTag(bytes));
        }
    }
    return files;
}

// The search state for FindControl. `window` stays nullptr when nothing matches.
struct Found {
    const wchar_t* windowClass;
    std::function<bool(HWND)> fits;
    HWND window;
};

BOOL CALLBACK FindControl(HWND window, LPARAM lParam) {
    auto& found = *reinterpret_cast<Found*>(lParam);
    // `fits` runs only for visible windows of the wanted class, because && stops early. This
    // matters because a predicate may itself send messages, as ComboItems does.
    if (IsWindowVisible(window) && ClassOf(window) == found.windowClass && found.fits(window)) {
        found.window = window;
        return FALSE;
    }
    return TRUE;
}

// A visible control of `windowClass` among the chooser's (at any depth) that `fits`.
HWND ControlIn(HWND chooser, const wchar_t* windowClass, std::function<bool(HWND)> fits) {
    Found found{windowClass, std::move(fits), nullptr};
    EnumChildWindows(chooser, &FindControl, reinterpret_cast<LPARAM>(&found));
    return found.window;
}

LRESULT SendTo(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    // On a timeout or a hung window, `result` stays 0. Callers then read 0: no items from
    // CB_GETCOUNT, and not ticked from BM_GETCHECK.
    SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kSendLimitMs, &result);
    return static_cast<LRESULT>(result);
}

// The choice the program remembers, forgotten.
void ForgetChoice() {
    // Each value is deleted on its own and errors are ignored, so values that are already missing
    // cost nothing.
    for (const wchar_t* value : {kSaveFolderValue, kNameFormValue, kTagsValue}) {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kSettingsKey, value);
    }
}

void PostKeyTo(HWND window, WORD key) {
    const UINT scan = MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
    // lParam holds a repeat count of 1 and the scan code in bits 16 to 23. The key-up also sets
    // bits 30 and 31, the previous-state and transition flags.
    PostMessageW(window, WM_KEYDOWN, key, static_cast<LPARAM>(1 | (scan << 16)));
    PostMessageW(window, WM_KEYUP, key, static_cast<LPARAM>(1 | (scan << 16) | (3u << 30)));
}

}  // namespace

// The number of Down presses after the menu opens, where the first press lands on the first item.
// For example, 复制地址 takes two. Any other text, including an unknown one, gives 4.
int MenuPosition(std::wstring_view command) {
    return command == L"复制歌名"    ? 1
           : command == L"复制地址"  ? 2
           : command == L"下载这首…" ? 3
                                     : 4;  // 全部下载…
}

std::map<std::wstring, std::string> FilesIn(const fs::path& folder) {
    return Read(folder, false);
}

std::map<std::wstring, std::string> WholeFilesIn(const fs::path& folder) {
    return Read(folder, true);
}

std::vector<std::wstring> ComboItems(HWND combo) {
    std::vector<std::wstring> items;
    const auto count = static_cast<int>(SendTo(combo, CB_GETCOUNT, 0, 0));
    for (int item = 0; item < count; ++item) {
        // Windows copies the item's text across processes for this message.
        wchar_t text[kTextCapacity] = {};
        const auto length =
            SendTo(combo, CB_GETLBTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(text));
        // CB_GETLBTEXT returns CB_ERR (-1) for a bad index, which gives an empty item here.
        items.emplace_back(text, length > 0 ? static_cast<std::size_t>(length) : 0);
    }
    return items;
}

int ComboChosen(HWND combo) {
    return static_cast<int>(SendTo(combo, CB_GETCURSEL, 0, 0));
}

bool Ticked(HWND box) {
    return SendTo(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// Starts every fetch at once on its own thread, then waits for each in file-name order. get()
// rethrows any exception a fetch threw.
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

// A readable list for failure messages, for example "a.mp3 (1200 bytes) ".
std::string Names(const std::map<std::wstring, std::string>& files) {
    std::string names;
    for (const auto& [name, bytes] : files) {
        names += Utf8(name) + " (" + std::to_string(bytes.size()) + " bytes) ";
    }
    return names;
}

// The summary text the program is expected to show. For example, Summary(2, 1, 1, 0) gives "已保存 2
// 首，已存在 1 首，跳过视频 1 首，失败 0 首".
std::wstring Summary(int saved, int present, int videos, int failed) {
    return L"已保存 " + std::to_wstring(saved) + L" 首，已存在 " + std::to_wstring(present) +
           L" 首，跳过视频 " + std::to_wstring(videos) + L" 首，失败 " + std::to_wstring(failed) +
           L" 首";
}

// The choice is forgotten and the Music folder moved before WindowTest::SetUp, so the window
// starts without a remembered folder. remove_all clears anything left by an earlier run with the
// same process id.
void Saving::SetUp() {
    ForgetChoice();
    root_ = fs::temp_directory_path() / ("brelloq-saving-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(root_);
    folder_ = root_ / L"歌曲";
    fs::create_directories(folder_);
    // A Music folder of the test's, which the first chooser opens in.
    fs::create_directories(root_ / L"音乐" / L"我的歌");
    music_ = std::make_unique<MovedMusicFolder>(root_ / L"音乐");
    WindowTest::SetUp();
}

// The window closes first, before its Music folder is put back. The error_code keeps remove_all
// from throwing here.
void Saving::TearDown() {
    WindowTest::TearDown();
    music_.reset();
    ForgetChoice();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

void Saving::ChooseFromMenu(int row, std::wstring_view command, bool fromKeyboard) {
    W().Select(row);
    if (fromKeyboard) {
        ASSERT_TRUE(W().Type({VK_SHIFT, VK_F10})) << "Shift+F10 was not taken";
    } else {
        const RECT rect = W().RowRect(row);
        // A right click at the row's centre, in the list's client coordinates.
        const POINT onRow{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
        W().PostMouse(L"超级列表框1", WM_RBUTTONDOWN, onRow, MK_RBUTTON);
        W().PostMouse(L"超级列表框1", WM_RBUTTONUP, onRow);
    }
    HWND menu = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (menu = W().FindOwnWindow(L"#32768")) != nullptr; }))
        << "no menu on row " << row;
    // The menu is driven by posted keys, which are taken in order after it opens.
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
            // The focus must be inside the chooser as well as the chooser existing, because
            // ChooseFolder types into whatever has the focus.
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
    // The first list view at any depth. The result is empty when there is none.
    EnumChildWindows(chooser, &FindListView, reinterpret_cast<LPARAM>(&list));
    return list != nullptr ? W().ListTexts(list) : std::vector<std::wstring>{};
}

::testing::AssertionResult Saving::ChooserComesToShow(HWND chooser,
                                                      const std::vector<std::wstring>& folders) {
    // Waits for an exact match, order included.
    if (WaitFor([&] { return ChooserShows(chooser) == folders; })) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "the chooser shows " << ChooserShows(chooser).size() << " folders";
}

Saving::ChooserChoices Saving::ChoicesIn(HWND chooser) {
    ChooserChoices choices;
    // Each field stays nullptr when no matching control is visible. The name-form box is
    // recognised by holding the item "歌手 - 歌名".
    choices.caption =
        ControlIn(chooser, L"Static", [](HWND s) { return TextOf(s) == L"文件名："; });
    choices.forms = ControlIn(chooser, L"ComboBox", [](HWND combo) {
        const std::vector<std::wstring> items = ComboItems(combo);
        return std::find(items.begin(), items.end(), L"歌手 - 歌名") != items.end();
    });
    choices.tags = ControlIn(chooser, L"Button", [](HWND box) {
        return TextOf(box) == L"在文件中写入歌名和歌手（标签）";
    });
    return choices;
}

bool Saving::ChooseItem(HWND combo, int position) {
    // One Down or Up per step from the current selection. For example, from 0 to 2 posts two
    // Downs. From no selection (-1) to 1, it also posts two Downs.
    for (int at = ComboChosen(combo); at != position; at += at < position ? 1 : -1) {
        PostKeyTo(combo, at < position ? VK_DOWN : VK_UP);
    }
    return WaitFor([&] { return ComboChosen(combo) == position; });
}

bool Saving::TickBox(HWND box, bool ticked) {
    // BM_CLICK toggles the box, so this succeeds only when `ticked` is the opposite of the box's
    // state beforehand.
    PostMessageW(box, BM_CLICK, 0, 0);
    return WaitFor([&] { return Ticked(box) == ticked; });
}

bool Saving::FocusNameBox(HWND nameBox) {
    // A click at client point (2, 2) inside the name box.
    PostMessageW(nameBox, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    PostMessageW(nameBox, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    return WaitFor([&] { return W().Focused() == nameBox; });
}

std::optional<int> Saving::ChooseFolder(HWND chooser, const std::wstring& folder) {
    DWORD_PTR result = 0;
    // Sets the text of the focused control, which Chooser made sure is inside the chooser.
    SendMessageTimeoutW(W().Focused(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.c_str()),
                        SMTO_ABORTIFHUNG, 5000, &result);
    // Up to five Enters, each given 2 seconds for the chooser to close or hide. The return value
    // is how many presses it took.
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
    // More than two presses counts as a failure, though the save still went ahead.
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
    // The label is read while the box is still up, so it shows what accompanied the box.
    ShownBox shown{W().ReadBox(box), W().Text(L"透明标签1")};
    W().PressOk(box);
    // On a timeout, the returned ShownBox is default-built.
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(box); })) << "the box did not close";
    return shown;
}

std::string Saving::BoxText(const ShownBox& shown) {
    // Anything other than one text and one button turns into a description, so the comparison
    // fails with that shape named.
    if (shown.box.texts.size() != 1 || shown.box.buttons != 1) {
        return "a box of " + std::to_string(shown.box.texts.size()) + " texts and " +
               std::to_string(shown.box.buttons) + " buttons";
    }
    std::wstring text = shown.box.texts[0];
    // Dropping \r lets expected texts use plain \n line breaks.
    text.erase(std::remove(text.begin(), text.end(), L'\r'), text.end());
    return Utf8(text);
}

std::optional<std::wstring> RememberedText(const wchar_t* value) {
    wchar_t text[1024] = {};
    DWORD bytes = sizeof text;
    // `bytes` goes in as the buffer size, 1024 wide characters. This gives nullopt when the value
    // is missing, is not REG_SZ, or does not fit.
    if (RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, value, RRF_RT_REG_SZ, nullptr, text,
                     &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return text;
}

std::optional<std::wstring> RememberedFolder() {
    return RememberedText(kSaveFolderValue);
}

std::optional<DWORD> RememberedTags() {
    DWORD number = 0;
    DWORD bytes = sizeof number;
    // Only a REG_DWORD value counts. Any other type gives nullopt.
    if (RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, kTagsValue, RRF_RT_REG_DWORD, nullptr,
                     &number, &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return number;
}

}  // namespace brelloq::remote
