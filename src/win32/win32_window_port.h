#pragma once

// The window's controls as the workers see them (WindowPort), on Win32 controls: the queued
// port of the shell, given the controls' operations. A message to the window
// (kApplyUpdatesMessage) has the window's thread apply the queue; rows appended during a
// slice wait here and join the list together at its end. Updates posted after the window is
// gone are dropped.

#include <vector>
#include <windows.h>

#include "shell/queued_window_port.h"
#include "win32/edit_box.h"
#include "win32/push_button.h"
#include "win32/report_list.h"
#include "win32/status_label.h"

namespace brelloq::win32 {

class Win32WindowPort final : public QueuedWindowPort {
  public:
    // The message the window hands to ApplySlice.
    static constexpr UINT kApplyUpdatesMessage = WM_APP + 1;
    // The message the window hands to MirrorSelection.
    static constexpr UINT kMirrorSelectionMessage = WM_APP + 3;

    struct Controls {
        HWND window;  // receives kApplyUpdatesMessage
        EditBox& address;
        PushButton& button;
        StatusLabel& status;
        ReportList& list;
    };
    explicit Win32WindowPort(const Controls& controls);

    // Window's thread: the address box's text has changed.
    void MirrorAddress();
    // Window's thread: the list's selection has changed. A click or Ctrl+A changes many rows
    // one notice each, so the mirror is made once they are all in (kMirrorSelectionMessage),
    // and at once by MirrorSelection, which a handler that reads the selection calls first.
    void SelectionChanged();
    void MirrorSelection();

  private:
    Update StatusTextUpdate(const Text& text) override;
    Update CaptionUpdate(const Text& caption) override;
    std::function<bool()> CellUpdate(int row, int column, const Text& text) override;
    void ShowButtonEnabled(bool enabled) override;
    void ShowSortable(bool sortable) override;
    void DeleteShownRows() override;
    void AppendShownRow() override;
    void InsertWaitingRows() override;
    void WakeWindowThread() override;

    Controls controls_;
    // Rows made but not yet in the list. Window's thread only.
    std::vector<ReportList::Row> waitingRows_;
    bool selectionPosted_ = false;
};

}  // namespace brelloq::win32
