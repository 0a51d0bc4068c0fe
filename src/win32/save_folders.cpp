/*
 * Lets the user pick the folder recordings are saved in, along with the name form and the tags
 * option, and keeps the last choice in the current user's registry. Choose builds a folder-picking
 * common item dialog and seeds it from a starting choice through AddChoices. After a successful
 * Show it reads the path and, through ReadChoices, the custom controls back into a copy of that
 * choice. LastChoice and Remember read and write three values under one key, and LastChoice falls
 * back to known folders when the remembered one is no longer a directory. Held and TakePath
 * release COM pointers and shell-allocated strings on every return path.
 */
#include "win32/save_folders.h"

#include <filesystem>
#include <knownfolders.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <string>

#include "ports/program_texts.h"
#include "win32/wide_text.h"

namespace brelloq::win32 {
namespace {

// Registry key under HKEY_CURRENT_USER and the names of its three values; Remember writes all of
// them and LastChoice reads them back.
constexpr wchar_t kSettingsKey[] = L"Software\\Brelloq";
constexpr wchar_t kSaveFolderValue[] = L"SaveFolder";
constexpr wchar_t kNameFormValue[] = L"SaveNameForm";
constexpr wchar_t kTagsValue[] = L"SaveTags";
// The chooser's caption, as the Qt window's.
constexpr wchar_t kChooserTitle[] = L"保存到文件夹";

// The chooser's own controls (IFileDialogCustomize's ids); the form's items are numbered
// as NameForm.
constexpr DWORD kFormGroup = 1;
constexpr DWORD kForms = 2;
constexpr DWORD kTags = 3;

// A COM interface pointer, released at the end of its scope.
template <typename Interface>
class Held {
  public:
    Held() = default;
    ~Held() {
        if (pointer_ != nullptr) {
            pointer_->Release();
        }
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    Interface* operator->() const { return pointer_; }
    Interface* Get() const { return pointer_; }
    // Out and OutVoid hand the slot to a creating call and are used here only on an empty Held,
    // since a pointer already there would be overwritten without Release.
    Interface** Out() { return &pointer_; }
    void** OutVoid() { return reinterpret_cast<void**>(&pointer_); }

  private:
    Interface* pointer_ = nullptr;
};

// A path Windows allocated with CoTaskMemAlloc, taken and freed.
std::filesystem::path TakePath(PWSTR path) {
    // A null pointer becomes the empty path, which Choose treats as no choice; the buffer is freed
    // in both cases, and CoTaskMemFree does nothing with null.
    std::filesystem::path taken =
        path != nullptr ? std::filesystem::path(path) : std::filesystem::path();
    CoTaskMemFree(path);
    return taken;
}

std::filesystem::path KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    if (FAILED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path))) {
        // SHGetKnownFolderPath requires the buffer to be freed even when it fails.
        CoTaskMemFree(path);
        return {};
    }
    return TakePath(path);
}

bool IsFolder(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code overload keeps a missing or unreadable path from throwing; both count as no
    // folder, as the empty path does.
    return !path.empty() && std::filesystem::is_directory(path, error);
}

std::optional<std::wstring> RememberedText(const wchar_t* value) {
    DWORD bytes = 0;
    // Two reads: the first, with no buffer, only learns the size in bytes including the
    // terminator; a value that is missing, not a string, or shorter than one character gives
    // nothing.
    if (RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, value, RRF_RT_REG_SZ, nullptr, nullptr,
                     &bytes) != ERROR_SUCCESS ||
        bytes < sizeof(wchar_t)) {
        return std::nullopt;
    }
    std::wstring text(bytes / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, value, RRF_RT_REG_SZ, nullptr, text.data(),
                     &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // Drops the terminator and anything after an embedded null: a stored C:\Music comes back as 18
    // bytes, a buffer of 9 characters, trimmed to 8.
    text.resize(wcsnlen(text.c_str(), bytes / sizeof(wchar_t)));
    return text;
}

std::optional<DWORD> RememberedNumber(const wchar_t* value) {
    DWORD number = 0;
    DWORD bytes = sizeof number;
    // RRF_RT_REG_DWORD makes a value of any other type fail, so it reads as not remembered.
    if (RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, value, RRF_RT_REG_DWORD, nullptr, &number,
                     &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return number;
}

void RememberText(const wchar_t* value, const std::wstring& text) {
    // The size counts the terminator, so three characters are written as 8 bytes; RegSetKeyValueW
    // creates the key when it is missing, and failures are not reported.
    RegSetKeyValueW(HKEY_CURRENT_USER, kSettingsKey, value, REG_SZ, text.c_str(),
                    static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// The caption and the combo box of the name's forms, with `start`'s form chosen, and the
// tags' box below them, ticked as `start` says.
void AddChoices(IFileDialogCustomize& custom, const SaveChoice& start) {
    custom.StartVisualGroup(kFormGroup, WideFromUtf8(texts::NameFormCaption()).c_str());
    custom.AddComboBox(kForms);
    for (int form = 0; form < kNameForms; ++form) {
        custom.AddControlItem(
            kForms, static_cast<DWORD>(form),
            WideFromUtf8(texts::NameFormLabel(static_cast<NameForm>(form))).c_str());
    }
    // The NameForm's value is the item id given in the loop above, so this selects that form's
    // item.
    custom.SetSelectedControlItem(kForms, static_cast<DWORD>(start.names));
    custom.EndVisualGroup();
    custom.AddCheckButton(kTags, WideFromUtf8(texts::TagsChoice()).c_str(),
                          start.tags ? TRUE : FALSE);
}

// The form and the tags the chooser was left with; `choice`'s own where it cannot say.
void ReadChoices(IFileDialogCustomize& custom, SaveChoice& choice) {
    DWORD form = 0;
    // An id outside the NameForm range leaves the starting form in place.
    if (SUCCEEDED(custom.GetSelectedControlItem(kForms, &form)) && form < kNameForms) {
        choice.names = static_cast<NameForm>(form);
    }
    BOOL ticked = FALSE;
    if (SUCCEEDED(custom.GetCheckButtonState(kTags, &ticked))) {
        choice.tags = ticked != FALSE;
    }
}

}  // namespace

std::optional<SaveChoice> Win32SaveFolders::Choose(const SaveChoice& start) {
    Held<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileOpenDialog, dialog.OutVoid()))) {
        return std::nullopt;
    }
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    // Keeps the dialog's default options and adds folder picking, file-system-only results, a path
    // that must exist and no change of the process's current directory.
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST |
                       FOS_NOCHANGEDIR);
    dialog->SetTitle(kChooserTitle);
    // A start folder that cannot be parsed into a shell item is ignored, and the dialog opens
    // wherever Windows chooses.
    if (!start.folder.empty()) {
        Held<IShellItem> folder;
        if (SUCCEEDED(SHCreateItemFromParsingName(start.folder.c_str(), nullptr, IID_IShellItem,
                                                  folder.OutVoid()))) {
            dialog->SetFolder(folder.Get());
        }
    }
    Held<IFileDialogCustomize> custom;
    // Without the customization interface the dialog still opens, only without the form and tags
    // controls, and the start's form and tags are returned unchanged.
    if (SUCCEEDED(dialog->QueryInterface(IID_IFileDialogCustomize, custom.OutVoid()))) {
        AddChoices(*custom.Get(), start);
    }
    // Cancelled: HRESULT_FROM_WIN32(ERROR_CANCELLED).
    if (FAILED(dialog->Show(owner_))) {
        return std::nullopt;
    }
    Held<IShellItem> chosen;
    PWSTR path = nullptr;
    if (FAILED(dialog->GetResult(chosen.Out())) ||
        FAILED(chosen->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
        return std::nullopt;
    }
    // Copying start keeps every field the dialog does not set.
    SaveChoice choice = start;
    choice.folder = TakePath(path);
    if (choice.folder.empty()) {
        return std::nullopt;
    }
    if (custom.Get() != nullptr) {
        ReadChoices(*custom.Get(), choice);
    }
    return choice;
}

SaveChoice Win32SaveFolders::LastChoice() {
    SaveChoice choice;
    if (const std::optional<std::wstring> remembered = RememberedText(kSaveFolderValue);
        remembered && IsFolder(*remembered)) {
        choice.folder = *remembered;
    } else {
        // Music first, then the profile folder; if neither exists the folder stays empty.
        for (const KNOWNFOLDERID& id : {FOLDERID_Music, FOLDERID_Profile}) {
            if (std::filesystem::path folder = KnownFolder(id); IsFolder(folder)) {
                choice.folder = std::move(folder);
                break;
            }
        }
    }
    if (const std::optional<std::wstring> word = RememberedText(kNameFormValue)) {
        // A remembered word that matches no form gives Title; with no value at all, the SaveChoice
        // default stays.
        choice.names = texts::NameFormOfKey(Utf8FromWide(*word)).value_or(NameForm::Title);
    }
    // 0 unticks the box; any other number, or none, leaves it ticked.
    choice.tags = RememberedNumber(kTagsValue) != DWORD{0};
    return choice;
}

void Win32SaveFolders::Remember(const SaveChoice& choice) {
    // Written as given, even when empty; LastChoice only uses it while it names an existing
    // directory.
    RememberText(kSaveFolderValue, choice.folder.native());
    RememberText(kNameFormValue, WideFromUtf8(texts::NameFormKey(choice.names)));
    const DWORD tags = choice.tags ? 1 : 0;
    RegSetKeyValueW(HKEY_CURRENT_USER, kSettingsKey, kTagsValue, REG_DWORD, &tags, sizeof tags);
}

}  // namespace brelloq::win32
