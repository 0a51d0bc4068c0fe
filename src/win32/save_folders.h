#pragma once

// Where recordings are saved, on Win32: Windows' own folder chooser (the common item
// dialog, IFileOpenDialog with FOS_PICKFOLDERS), owned by the main window, and the folder
// chosen last, remembered per user in HKCU\Software\Brelloq, value SaveFolder (REG_SZ).
// The first time, and when the remembered folder is gone, the user's Music folder.
//
// Window's thread only, on a thread where COM is initialised as a single-threaded
// apartment (OleInitialize does it). Paths are the file system's own, wide on Windows.

#include <filesystem>
#include <optional>
#include <windows.h>

#include "ports/platform_ports.h"

namespace brelloq::win32 {

class Win32SaveFolders final : public SaveFolderPort {
  public:
    explicit Win32SaveFolders(HWND owner) : owner_(owner) {}

    // Opens the chooser in `start` (where Windows can show it) and returns once it is
    // closed: the folder chosen, or nothing when it was cancelled or could not be shown.
    // A path typed in its box and Enter, pressed twice at most, chooses that folder.
    std::optional<std::filesystem::path> ChooseFolder(const std::filesystem::path& start) override;
    // The remembered folder while it exists, otherwise the Music folder (the profile's
    // folder where there is none, the empty path where there is neither).
    std::filesystem::path LastFolder() override;
    void RememberFolder(const std::filesystem::path& folder) override;

  private:
    HWND owner_;
};

}  // namespace brelloq::win32
