#pragma once

// What the saving tests share: the registry's remembered choice, the chooser's title and
// the label's own text, the menu's commands by position, the files in a folder and those
// the service sends, the summary's text, the user's Music folder moved to a test's own,
// and the fixture that saves as a user saves (window_fixture.h): from a row's menu,
// through Windows' own folder chooser (its folder, the name's form and the tags' box), to
// the summary box.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "remote/window_fixture.h"

namespace brelloq::remote {

inline constexpr wchar_t kSettingsKey[] = L"Software\\Brelloq";
inline constexpr wchar_t kSaveFolderValue[] = L"SaveFolder";
inline constexpr wchar_t kNameFormValue[] = L"SaveNameForm";
inline constexpr wchar_t kTagsValue[] = L"SaveTags";
inline constexpr wchar_t kChooserTitle[] = L"保存到文件夹";
inline const std::wstring kFirstLabel = L"quennor.example";

// The choice remembered under HKCU\Software\Brelloq: a text value, the folder, the tags'
// number; nothing when it is not there.
std::optional<std::wstring> RememberedText(const wchar_t* value);
std::optional<std::wstring> RememberedFolder();
std::optional<DWORD> RememberedTags();

// The positions of the menu's commands, counted as the Down key reaches them (the
// separator is passed over).
int MenuPosition(std::wstring_view command);

// Every file in `folder` but the saving's record of it (brelloq-saved.tsv), by name, with
// its audio: its bytes after the tag a saving puts in front.
std::map<std::wstring, std::string> FilesIn(const std::filesystem::path& folder);
// The same with each file's bytes as they are, tag and all.
std::map<std::wstring, std::string> WholeFilesIn(const std::filesystem::path& folder);

// A combo box's items, the place of the one chosen (-1: none); whether a check box is
// ticked.
std::vector<std::wstring> ComboItems(HWND combo);
int ComboChosen(HWND combo);
bool Ticked(HWND box);

// The audio as the service sends it, fetched by this process, under the names `audio`
// gives.
std::map<std::wstring, std::string> ServiceFiles(const std::map<std::wstring, std::string>& audio);

// The files' names and sizes, for a message.
std::string Names(const std::map<std::wstring, std::string>& files);

// The summary box's text.
std::wstring Summary(int saved, int present, int videos, int failed);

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
    explicit MovedMusicFolder(const std::filesystem::path& to) {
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
    void SetUp() override;
    void TearDown() override;

    // Selects `row`, opens its menu (with a right-click on it, or from the keyboard) and
    // chooses `command` with the arrow keys and Enter.
    void ChooseFromMenu(int row, std::wstring_view command, bool fromKeyboard = false);

    // The folder chooser, once it is open with the keyboard's focus in its name box; null
    // (and a failure) when it does not open within `limit`.
    HWND Chooser(std::chrono::milliseconds limit = 10s);

    // What the chooser shows of the folder it is in: the folders there (it lists no files).
    std::vector<std::wstring> ChooserShows(HWND chooser);

    // Whether the chooser comes to show exactly `folders` (it lists them once it has read
    // its folder); when it does not, the failure says how many it shows.
    ::testing::AssertionResult ChooserComesToShow(HWND chooser,
                                                  const std::vector<std::wstring>& folders);

    // The controls the program adds to the chooser, found by class and text: the caption
    // 文件名：, the combo box of the name's forms (the one that offers 歌手 - 歌名) and the
    // check box of the tags; null where there is none.
    struct ChooserChoices {
        HWND caption = nullptr;
        HWND forms = nullptr;
        HWND tags = nullptr;
    };
    static ChooserChoices ChoicesIn(HWND chooser);

    // Chooses the combo box's item at `position` as the keyboard does (Down and Up keys
    // posted to it); whether it came to show that item.
    bool ChooseItem(HWND combo, int position);
    // Clicks the check box; whether its tick came to be `ticked`.
    bool TickBox(HWND box, bool ticked);
    // Clicks the chooser's name box, which takes the keyboard's focus back from the box;
    // whether it did.
    bool FocusNameBox(HWND nameBox);

    // Answers the chooser as a user does: types `folder` into its name box, where the
    // keyboard's focus is, and presses Enter until it closes. The presses it took, or
    // nothing (and a failure) when five did not close it.
    std::optional<int> ChooseFolder(HWND chooser, const std::wstring& folder);

    // Chooses `command` on `row` and answers the chooser with `folder`; the Enter presses
    // it took, which a user makes twice at most.
    void SaveInto(int row, std::wstring_view command, const std::wstring& folder);

    // The next box titled Brelloq, read and closed with its OK button, and what the label
    // showed while it was open.
    struct ShownBox {
        RunningWindow::Box box;
        std::wstring label;
    };
    ShownBox NextBox(std::chrono::milliseconds limit = 20s);

    // The box's one text, with a line per line, or what the box held instead.
    static std::string BoxText(const ShownBox& shown);

    std::map<std::wstring, std::string> Files() const { return FilesIn(folder_); }

    // Starts the program again after a test closed it.
    void Reopen() { WindowTest::SetUp(); }

    std::filesystem::path root_;
    std::filesystem::path folder_;
    std::unique_ptr<MovedMusicFolder> music_;
};

}  // namespace brelloq::remote
