/*
 * Implements the worker-facing window port by queueing every change as a closure and applying the
 * queue on the window's thread. Post adds to the queue and posts one kApplyUpdatesMessage per
 * drain; ApplySlice runs updates for up to 8 ms, then adds the rows gathered in waitingRows_ to
 * the list in one call, and posts itself again if updates remain. Reads come from mirrored copies
 * under mirrorMutex_, written by the queued updates and by the two Mirror methods.
 */
#include "app/win32/win32_window_port.h"

#include <chrono>

#include "app/win32/wide_text.h"

namespace brelloq::win32 {
namespace {

constexpr auto kSlice = std::chrono::milliseconds(8);
// Matches the three Texts of each mirrored row.
constexpr int kColumns = 3;

bool ValidColumn(int column) {
    return column >= 0 && column < kColumns;
}

}  // namespace

Win32WindowPort::Win32WindowPort(const Controls& controls) : controls_(controls) {
    // The mirror starts with the box's current text, since no EN_CHANGE reports it.
    MirrorAddress();
}

Text Win32WindowPort::AddressText() {
    std::lock_guard lock(mirrorMutex_);
    return mirroredAddress_;
}

void Win32WindowPort::SetStatusText(const Text& text) {
    Post([this, shown = Wide(text)] { controls_.status.SetText(shown); });
}

void Win32WindowPort::SetFetchButtonEnabled(bool enabled) {
    Post([this, enabled] { controls_.button.SetEnabled(enabled); });
}

void Win32WindowPort::SetFetchButtonCaption(const Text& caption) {
    Post([this, shown = Wide(caption)] { controls_.button.SetCaption(shown); });
}

void Win32WindowPort::DeleteAllRows() {
    Post([this] {
        {
            std::lock_guard lock(mirrorMutex_);
            mirroredCells_.clear();
            mirroredCurrent_ = -1;
            mirroredSelection_.clear();
        }
        waitingRows_.clear();
        controls_.list.DeleteAllRows();
    });
}

void Win32WindowPort::AppendRow() {
    Post([this] {
        {
            std::lock_guard lock(mirrorMutex_);
            // The mirror gains the row when this update runs, while the list gains it only at the
            // slice's end; SetCell can fill it in between.
            mirroredCells_.emplace_back();
        }
        waitingRows_.emplace_back(kColumns);
    });
}

void Win32WindowPort::SetCell(int row, int column, const Text& text) {
    if (!ValidColumn(column) || row < 0) {
        return;
    }
    // Both the port's text, for the mirror, and its UTF-16 form, for the control, are captured.
    Post([this, row, column, text, shown = Wide(text)] {
        const int inList = controls_.list.RowCount();
        // A row past the list's rows is looked up among the waiting rows: with 10 rows in the list
        // and 3 waiting, row 12 goes to waitingRows_[2] and row 13 is dropped. The cast value is
        // used only when row is at least inList.
        const auto waiting = static_cast<std::size_t>(row - inList);
        if (row >= inList && waiting >= waitingRows_.size()) {
            return;  // no such row: nothing is added
        }
        {
            std::lock_guard lock(mirrorMutex_);
            mirroredCells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
        }
        if (row < inList) {
            controls_.list.SetCell(row, column, shown);
        } else {
            waitingRows_[waiting][static_cast<std::size_t>(column)] = shown;
        }
    });
}

Text Win32WindowPort::Cell(int row, int column) {
    std::lock_guard lock(mirrorMutex_);
    if (row < 0 || static_cast<std::size_t>(row) >= mirroredCells_.size() || !ValidColumn(column)) {
        return {};
    }
    return mirroredCells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

int Win32WindowPort::SelectedRow() {
    std::lock_guard lock(mirrorMutex_);
    return mirroredCurrent_;
}

std::vector<int> Win32WindowPort::SelectedRows() {
    std::lock_guard lock(mirrorMutex_);
    return mirroredSelection_;
}

void Win32WindowPort::SetListSortable(bool sortable) {
    Post([this, sortable] { controls_.list.SetSortable(sortable); });
}

void Win32WindowPort::Post(Update update) {
    bool postSlice = false;
    {
        std::lock_guard lock(queueMutex_);
        queue_.push_back(std::move(update));
        // Only the first update after a drain posts a message; later ones wait on it until
        // ApplySlice clears slicePosted_.
        postSlice = !slicePosted_;
        slicePosted_ = true;
    }
    if (postSlice) {
        PostMessageW(controls_.window, kApplyUpdatesMessage, 0, 0);
    }
}

void Win32WindowPort::RunOnWindowThread(std::function<void()> task) {
    // Before the task, which may open a modal box, waiting rows are shown and a new slice is
    // posted, so the box's message loop keeps applying the queue.
    Post([this, task = std::move(task)] {
        HandOnTheQueue();
        task();
    });
}

void Win32WindowPort::HandOnTheQueue() {
    InsertWaitingRows();  // the rows so far are in the list under the box
    // slicePosted_ stays set: the slice message posted here is pending from now on.
    PostMessageW(controls_.window, kApplyUpdatesMessage, 0, 0);
}

void Win32WindowPort::ApplySlice() {
    const auto start = std::chrono::steady_clock::now();
    bool more = false;
    while (true) {
        Update update;
        {
            std::lock_guard lock(queueMutex_);
            // slicePosted_ is cleared under the same lock Post takes, so an update pushed after
            // this check posts a new message of its own.
            if (queue_.empty()) {
                slicePosted_ = false;
                break;
            }
            // The time is checked before taking each update, so the first update of a slice runs
            // before the limit can stop it.
            if (std::chrono::steady_clock::now() - start >= kSlice) {
                more = true;  // let the window paint and take input; go on in the next slice
                break;
            }
            update = std::move(queue_.front());
            queue_.pop_front();
        }
        // The update runs outside the lock, so it may call Post itself.
        update();
    }
    InsertWaitingRows();
    if (more) {
        // slicePosted_ stays true here, since this message is now the pending one.
        PostMessageW(controls_.window, kApplyUpdatesMessage, 0, 0);
    }
}

void Win32WindowPort::InsertWaitingRows() {
    if (!waitingRows_.empty()) {
        controls_.list.AppendRows(waitingRows_);
        waitingRows_.clear();
    }
}

void Win32WindowPort::MirrorAddress() {
    const Text address = FromWide(controls_.address.Text());
    std::lock_guard lock(mirrorMutex_);
    mirroredAddress_ = address;
}

void Win32WindowPort::SelectionChanged() {
    // A burst of selection notices yields one posted message; MirrorSelection clears the flag when
    // it runs.
    if (!selectionPosted_) {
        selectionPosted_ = true;
        PostMessageW(controls_.window, kMirrorSelectionMessage, 0, 0);
    }
}

void Win32WindowPort::MirrorSelection() {
    selectionPosted_ = false;
    const int current = controls_.list.CurrentRow();
    std::vector<int> selected = controls_.list.SelectedRows();
    std::lock_guard lock(mirrorMutex_);
    mirroredCurrent_ = current;
    mirroredSelection_ = std::move(selected);
}

}  // namespace brelloq::win32
