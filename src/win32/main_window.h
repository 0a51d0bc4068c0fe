#pragma once

// The main window: its controls at their places, with the ids of the window's description
// (control_ids.h: 编辑框1 address box, 按钮1 fetch button, 透明标签1 status label,
// 超级列表框1 song list, 播放器1 player; the pop-up menu 复制地址1 with 复制歌名 and
// 复制地址, and after a separator 下载这首… (下载所选 N 首… while N rows are selected) and
// 全部下载…). One window procedure takes the messages
// apart and hands each event to a handler; the window does nothing else itself. Window's thread
// only.
//
// Places and sizes are written at 96 DPI and multiplied by the window's DPI / 96: the
// window's own rectangle, every control, the list's columns, the fonts. When Windows moves
// the window to a monitor of another scale (WM_DPICHANGED) it takes the rectangle Windows
// suggests and lays its controls out again.
//
// From the keyboard, as in a dialog: Tab goes address box, fetch button, list; Enter (or
// Space) presses the focused button, whose focus goes on to the list while it is busy;
// Shift+F10 or the menu key on the list pops the menu up beside the row the user acts on;
// Enter on the list previews that row, as a double-click does; Ctrl+A selects every row.
// Screen readers find every control by its name (accessible_names.h).

#include <functional>
#include <memory>
#include <string_view>
#include <windows.h>

#include "shell/window_handlers.h"
#include "win32/accessible_names.h"
#include "win32/edit_box.h"
#include "win32/player_host.h"
#include "win32/popup_menu.h"
#include "win32/push_button.h"
#include "win32/report_list.h"
#include "win32/status_label.h"

namespace brelloq::win32 {

class Win32WindowPort;

class MainWindow {
  public:
    // Makes the window and its controls, not yet shown. Created() tells whether it worked.
    explicit MainWindow(std::wstring_view initialAddress);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    bool Created() const { return port_ != nullptr; }
    void Show();
    void SetHandlers(WindowHandlers handlers) { handlers_ = std::move(handlers); }

    HWND Handle() const { return window_; }
    HWND ListHandle() const { return list_.Handle(); }
    Win32WindowPort& Port() { return *port_; }
    PlayerHost& Player() { return player_; }

  private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    bool CreateControls();
    void NameControls();
    // Every control at its place and with its font for dpi_.
    void LayOut();
    void OnDpiChanged(UINT dpi, const RECT& suggested);
    void OnCommand(int id, int code);
    void OnNotify(const NMHDR& notice);
    void OnActivate(bool active);
    void OnPaint();
    void OnListRightClicked(int position);
    void OnListMenuKey();
    void NameTheSavingCommand();
    void OnEnter();
    static void Call(const std::function<void()>& handler);
    void CallOnRows(const std::function<void()>& handler);

    std::wstring initialAddress_;
    HWND window_ = nullptr;
    UINT dpi_ = kBaseDpi;
    EditBox address_;
    PushButton fetch_;
    StatusLabel status_;
    ReportList list_;
    PlayerHost player_;
    PopupMenu menu_;
    AccessibleNames names_;
    std::unique_ptr<Win32WindowPort> port_;
    WindowHandlers handlers_;
    bool painted_ = false;
    HWND focused_ = nullptr;  // the control to give the focus back to
};

}  // namespace brelloq::win32
