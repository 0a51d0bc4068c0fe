#include "win32/save_folders.h"

#include <knownfolders.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <string>

namespace brelloq::win32 {
namespace {

constexpr wchar_t kSettingsKey[] = L"Software\\Brelloq";
constexpr wchar_t kSaveFolderValue[] = L"SaveFolder";
// The chooser's caption, as the Qt window's.
constexpr wchar_t kChooserTitle[] = L"保存到文件夹";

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
    Interface** Out() { return &pointer_; }
    void** OutVoid() { return reinterpret_cast<void**>(&pointer_); }

  private:
    Interface* pointer_ = nullptr;
};

// A path Windows allocated with CoTaskMemAlloc, taken and freed.
std::filesystem::path TakePath(PWSTR path) {
    std::filesystem::path taken =
        path != nullptr ? std::filesystem::path(path) : std::filesystem::path();
    CoTaskMemFree(path);
    return taken;
}

std::filesystem::path KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    if (FAILED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path))) {
        CoTaskMemFree(path);
        return {};
    }
    return TakePath(path);
}

bool IsFolder(const std::filesystem::path& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error);
}

std::optional<std::wstring> RememberedFolder() {
    DWORD bytes = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, kSaveFolderValue, RRF_RT_REG_SZ, nullptr,
                     nullptr, &bytes) != ERROR_SUCCESS ||
        bytes < sizeof(wchar_t)) {
        return std::nullopt;
    }
    std::wstring text(bytes / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, kSaveFolderValue, RRF_RT_REG_SZ, nullptr,
                     text.data(), &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    text.resize(wcsnlen(text.c_str(), bytes / sizeof(wchar_t)));
    return text;
}

}  // namespace

std::optional<std::filesystem::path> Win32SaveFolders::ChooseFolder(
    const std::filesystem::path& start) {
    Held<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileOpenDialog, dialog.OutVoid()))) {
        return std::nullopt;
    }
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST |
                       FOS_NOCHANGEDIR);
    dialog->SetTitle(kChooserTitle);
    if (!start.empty()) {
        Held<IShellItem> folder;
        if (SUCCEEDED(SHCreateItemFromParsingName(start.c_str(), nullptr, IID_IShellItem,
                                                  folder.OutVoid()))) {
            dialog->SetFolder(folder.Get());
        }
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
    std::filesystem::path folder = TakePath(path);
    if (folder.empty()) {
        return std::nullopt;
    }
    return folder;
}

std::filesystem::path Win32SaveFolders::LastFolder() {
    if (const std::optional<std::wstring> remembered = RememberedFolder();
        remembered && IsFolder(*remembered)) {
        return *remembered;
    }
    for (const KNOWNFOLDERID& id : {FOLDERID_Music, FOLDERID_Profile}) {
        if (std::filesystem::path folder = KnownFolder(id); IsFolder(folder)) {
            return folder;
        }
    }
    return {};
}

void Win32SaveFolders::RememberFolder(const std::filesystem::path& folder) {
    const std::wstring& text = folder.native();
    RegSetKeyValueW(HKEY_CURRENT_USER, kSettingsKey, kSaveFolderValue, REG_SZ, text.c_str(),
                    static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

}  // namespace brelloq::win32
