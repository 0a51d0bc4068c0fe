#pragma once

// The media player: the Windows Media Player control (WindowsMediaPlayer, an ActiveX
// control) in a window of ours, hosted by atl.dll's AtlAxWin window, which atl.dll makes
// available once it is loaded at run time (LoadLibrary), so no ATL is linked.
//
// The host is there whether or not the control could be made: where Windows has no Media
// Player (some editions ship without it) the host stays empty and addresses go nowhere.
//
// SetAddress hands the control an address, a local file's path or an http(s) address, and
// the control plays it; the empty text stops it. play() is never called: the control starts
// by itself, and Wine's control crashes on play() after an address it failed to open.
// After each address the host's window text is what the control reports back as its URL
// (get_URL), so that another process can read it with WM_GETTEXT; it stays empty without a
// control. Window's thread only, on a thread where OLE is initialised; texts are UTF-16.

#include <string>
#include <string_view>
#include <windows.h>

#include "win32/child_window.h"

struct IWMPPlayer4;

namespace brelloq::win32 {

class PlayerHost {
  public:
    PlayerHost() = default;
    ~PlayerHost();
    PlayerHost(const PlayerHost&) = delete;
    PlayerHost& operator=(const PlayerHost&) = delete;

    // False only when the host itself cannot be made; a missing control is no failure.
    bool Create(HWND parent, int id, const Bounds& bounds);

    HWND Handle() const { return window_; }
    bool HasControl() const { return player_ != nullptr; }
    void SetAddress(std::wstring_view address);
    // What the control reports as its URL; empty without a control.
    std::wstring Address() const;

  private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void CreateControl();
    void ReleaseControl();

    HWND window_ = nullptr;
    HWND control_ = nullptr;  // the AtlAxWin window inside
    IWMPPlayer4* player_ = nullptr;
};

}  // namespace brelloq::win32
