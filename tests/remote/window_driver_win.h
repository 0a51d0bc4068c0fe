#pragma once

// brelloq.exe driven from another process, as a user drives it but through the window's
// own controls: texts set and read with WM_SETTEXT and WM_GETTEXT, the button clicked with
// BM_CLICK, the list read and its rows selected with LVM_ messages whose structures live in
// the program's memory (VirtualAllocEx), mouse messages and keys posted to the controls,
// menu commands sent as WM_COMMAND, and, where the keys' state counts (Shift+F10), keys
// typed as a user types them (SendInput). Controls are found by the names of the window's
// description (src/win32/control_ids.h). Places are in physical pixels: this process
// is per-monitor DPI aware, as the program is. Every wait is bounded. Texts are UTF-16.

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
// clang-format off
#include <windows.h>  // first: the other Windows headers need it
#include <commctrl.h>
// clang-format on

namespace brelloq::remote {

using namespace std::chrono_literals;

// Asks `condition` every 10 ms until it holds; false when `limit` passes first.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s);

// Whether this system keeps the names a program gives its controls for screen readers
// (Dynamic Annotation: IAccPropServices::SetHwndPropStr); Wine 8 does not.
bool AnnotatedNamesKept();

// The clipboard's text (CF_UNICODETEXT), or nothing when it holds none.
std::optional<std::wstring> ClipboardText();
void SetClipboardText(const std::wstring& text);

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view utf16);  // for messages

class RunningWindow {
  public:
    // Starts `program` (a Windows path) with `arguments` and waits for its main window;
    // null when it does not appear within `limit`.
    static std::unique_ptr<RunningWindow> Start(const std::wstring& program,
                                                const std::vector<std::wstring>& arguments,
                                                std::chrono::milliseconds limit = 20s);
    ~RunningWindow();  // ends the program if it still runs
    RunningWindow(const RunningWindow&) = delete;
    RunningWindow& operator=(const RunningWindow&) = delete;

    HWND Main() const { return main_; }
    HWND Control(std::wstring_view name) const;
    std::wstring Text(std::wstring_view name) const;
    void SetText(std::wstring_view name, const std::wstring& text) const;
    void Click(std::wstring_view name) const;
    bool Enabled(std::wstring_view name) const;
    // Sends WM_COMMAND with the named command's id, as its menu item does.
    void Command(std::wstring_view name) const;
    // The control's place in the main window's client area.
    RECT Place(std::wstring_view name) const;

    // The song list.
    int RowCount() const;
    std::wstring Cell(int row, int column) const;
    void Select(int row) const;
    RECT RowRect(int row) const;  // in the list's client area
    struct ColumnInfo {
        std::wstring title;
        int width = 0;
        int format = 0;
    };
    ColumnInfo Column(int column) const;
    // The places of the selected rows, top to bottom, and of the focused row (-1: none).
    std::vector<int> SelectedPositions() const;
    int FocusedPosition() const;
    // A primary-button click on the middle of the row at `position`, with `keys` (MK_CONTROL,
    // MK_SHIFT) held as the mouse message says; a right-click the same.
    void ClickRow(int position, WPARAM keys = 0) const;
    void RightClickRow(int position) const;
    // A click on the middle of a column's header.
    void ClickHeader(int column) const;
    // The header's sort mark on a column: HDF_SORTUP, HDF_SORTDOWN or 0.
    int SortMark(int column) const;
    // Whether the header's items are buttons (HDS_BUTTONS): clicks on them do something.
    bool HeaderButtons() const;
    // A character typed into the list, as the keyboard (or an input method) delivers it.
    void PostCharacter(wchar_t character) const;
    // The captions of a pop-up menu of the program (its "#32768" window); a separator is "—".
    std::vector<std::wstring> MenuCaptions(HWND menu) const;
    // The texts of a list view of the program (column 0, every item), such as the one a
    // folder chooser shows the folder's contents in.
    std::vector<std::wstring> ListTexts(HWND list) const;
    // Posts mouse messages to a control at a point of its client area.
    void PostMouse(std::wstring_view name, UINT message, POINT at, WPARAM keys = 0) const;
    // Posts a key's press and release to the control that has the focus (or to the main
    // window when none has), as the keyboard sends them; the keys' state stays as it is.
    void PostKey(WORD key) const;
    // Types a chord (Shift+F10: {VK_SHIFT, VK_F10}) into the program, which is brought to
    // the front first: the keys go down in order and come up in reverse. False when the
    // window does not come to the front or the keys are not taken.
    bool Type(std::initializer_list<WORD> chord) const;
    // The control of this window that has the keyboard focus, or null.
    HWND Focused() const;
    // In a single-line edit box: the x of each character's left edge in its client area,
    // with the caret at the end of the text (where the box scrolls to when the text does
    // not fit).
    std::vector<int> CharacterLefts(std::wstring_view name) const;
    // Sends the window WM_DPICHANGED, as Windows does when it moves to a monitor of another
    // scale: the new DPI and the rectangle Windows suggests, in the program's memory.
    void SendDpiChanged(UINT dpi, const RECT& suggested) const;
    // The name a screen reader speaks for the control (Microsoft Active Accessibility's
    // name of its client object); empty when it has none.
    std::wstring AccessibleName(std::wstring_view name) const;

    // A visible top-level window of the program of `windowClass` ("#32770" for a message
    // box or a dialog, "#32768" for a pop-up menu), or null; with a `title`, only one with
    // that title.
    HWND FindOwnWindow(const wchar_t* windowClass, std::wstring_view title = {}) const;
    // The texts and the number of visible buttons of a message box.
    struct Box {
        std::wstring title;
        std::vector<std::wstring> texts;
        int buttons = 0;
    };
    Box ReadBox(HWND box) const;
    void PressOk(HWND box) const;

    // Posts WM_CLOSE to the main window and waits for the process to end: its exit code,
    // or nothing when it still runs after `limit`.
    std::optional<DWORD> CloseAndWait(std::chrono::milliseconds limit);
    bool Running() const;

  private:
    RunningWindow() = default;
    LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) const;
    std::wstring ItemText(HWND list, int row, int column) const;

    PROCESS_INFORMATION process_{};
    HWND main_ = nullptr;
};

}  // namespace brelloq::remote
