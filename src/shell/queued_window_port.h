#pragma once

// The window's controls as the workers see them (WindowPort), for a toolkit that gives it a
// few operations on its controls and a way to wake the window's thread.
//
// Workers never touch a control. Each update is put on one queue, in the order it was made,
// and the window's thread applies the queue in slices of a few milliseconds (ApplySlice,
// which the toolkit calls when WakeWindowThread's wake-up arrives), so a run that writes
// thousands of cells never stalls the window. Texts are converted for the toolkit on the
// thread that makes the update, never on the window's thread. Reads do not go to the controls
// at all: they come from a mirror (ListMirror) that the window's thread keeps current. A
// worker therefore never waits for the window's thread, not even while the window closes.

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "ports/window_port.h"
#include "shell/list_mirror.h"

namespace brelloq {

class QueuedWindowPort : public WindowPort {
  public:
    using Update = std::function<void()>;

    // WindowPort: any thread.
    Text AddressText() final;
    void SetStatusText(const Text& text) final;
    void SetFetchButtonEnabled(bool enabled) final;
    void SetFetchButtonCaption(const Text& caption) final;
    void DeleteAllRows() final;
    void AppendRow() final;
    void SetCell(int row, int column, const Text& text) final;
    Text Cell(int row, int column) final;
    int SelectedRow() final;
    std::vector<int> SelectedRows() final;
    void SetListSortable(bool sortable) final;
    // The task may open a box: the updates queued behind it go on while the box is open.
    void RunOnWindowThread(std::function<void()> task) final;

    // Any thread: runs `update` on the window's thread, after every update queued so far.
    // The clipboard and the player go through here too, so that one worker's changes reach
    // the screen in the order it made them.
    void Post(Update update);

    // Window's thread, when the wake-up comes: applies queued updates for one slice, and
    // wakes the window's thread again when some are left.
    void ApplySlice();

  protected:
    // Window's thread: the toolkit tells the mirror what the user changed.
    ListMirror& Mirror() { return mirror_; }

    // What the toolkit does. The …Update methods run on the thread that makes the update
    // and convert the text there; what they return runs on the window's thread, as every
    // other method does but WakeWindowThread.
    virtual Update StatusTextUpdate(const Text& text) = 0;
    virtual Update CaptionUpdate(const Text& caption) = 0;
    // Shows the text in the cell and says true, or says false when the list has no such row.
    virtual std::function<bool()> CellUpdate(int row, int column, const Text& text) = 0;
    virtual void ShowButtonEnabled(bool enabled) = 0;
    virtual void ShowSortable(bool sortable) = 0;
    virtual void DeleteShownRows() = 0;
    virtual void AppendShownRow() = 0;
    // Rows appended may wait beside the list and join it together: at the end of a slice,
    // and before a task that may open a box, so that the box shows the rows so far.
    virtual void InsertWaitingRows() = 0;
    // Any thread: has the window's thread call ApplySlice soon; dropped once the window is
    // gone.
    virtual void WakeWindowThread() = 0;

  private:
    // Inside a slice: the rest of the queue goes on in slices of its own, which a box's
    // event loop runs while the current update holds this one.
    void HandOnTheQueue();

    std::mutex queueMutex_;
    std::deque<Update> queue_;
    bool slicePosted_ = false;

    ListMirror mirror_;
};

}  // namespace brelloq
