#pragma once

// The window's controls as the workers see them (WindowPort), on Win32 controls.
//
// Workers never touch a control. Each update is put on one queue, in the order it was
// made, and a message to the window (kApplyUpdatesMessage) has the window's thread apply
// the queue in slices of a few milliseconds, so a run that writes thousands of cells never
// stalls the window; rows added during a slice join the list together at its end. Reads
// do not go to the controls at all: they come from a mirror of the address box, the
// list's cells (by row number) and its selection, which the window's thread keeps current under a
// lock. A worker therefore never waits for the window's thread, not even while the window closes;
// updates posted after the window is gone are dropped.

#include <array>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>
#include <windows.h>

#include "app/win32/edit_box.h"
#include "app/win32/push_button.h"
#include "app/win32/report_list.h"
#include "app/win32/status_label.h"
#include "ports/window_port.h"

namespace brelloq::win32 {

class Win32WindowPort final : public WindowPort {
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

    // WindowPort: any thread.
    Text AddressText() override;
    void SetStatusText(const Text& text) override;
    void SetFetchButtonEnabled(bool enabled) override;
    void SetFetchButtonCaption(const Text& caption) override;
    void DeleteAllRows() override;
    void AppendRow() override;
    void SetCell(int row, int column, const Text& text) override;
    Text Cell(int row, int column) override;
    int SelectedRow() override;
    std::vector<int> SelectedRows() override;
    void SetListSortable(bool sortable) override;
    // The task may open a box: the updates queued behind it go on while the box is open.
    void RunOnWindowThread(std::function<void()> task) override;

    using Update = std::function<void()>;

    // Any thread: runs `update` on the window's thread, after every update queued so far.
    // The clipboard and the player go through here too, so that one worker's changes
    // reach the screen in the order it made them.
    void Post(Update update);

    // Window's thread: applies queued updates for one slice; posts itself again when some
    // are left.
    void ApplySlice();
    // Window's thread: the address box's text has changed.
    void MirrorAddress();
    // Window's thread: the list's selection has changed. A click or Ctrl+A changes many rows
    // one notice each, so the mirror is made once they are all in (kMirrorSelectionMessage),
    // and at once by MirrorSelection, which a handler that reads the selection calls first.
    void SelectionChanged();
    void MirrorSelection();

  private:
    void InsertWaitingRows();
    // Inside a slice: the rest of the queue goes on in slices of its own, which a box's
    // message loop runs while the current update holds this one.
    void HandOnTheQueue();

    Controls controls_;

    std::mutex queueMutex_;
    std::deque<Update> queue_;
    bool slicePosted_ = false;
    // Rows made but not yet in the list. Window's thread only.
    std::vector<ReportList::Row> waitingRows_;
    bool selectionPosted_ = false;

    std::mutex mirrorMutex_;
    Text mirroredAddress_;
    std::vector<std::array<Text, 3>> mirroredCells_;
    int mirroredCurrent_ = -1;
    std::vector<int> mirroredSelection_;
};

}  // namespace brelloq::win32
