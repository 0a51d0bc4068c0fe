/*
 * Lets worker threads drive the window's controls without waiting for the window's thread. Each
 * update becomes a closure on one mutex-guarded queue, and the first post after the queue last ran
 * dry wakes the window's thread. That thread drains the queue in time slices in ApplySlice. Reads
 * come straight from mirror_, which only queued closures change, so they never wait on the
 * window's thread. RunOnWindowThread hands the rest of the queue on before a task that may block.
 */
#include "shell/queued_window_port.h"

#include <chrono>

namespace brelloq {
namespace {

// The time budget of one slice. It is checked only before each update is taken, so an update begun
// within it runs to its end even past 8 ms.
constexpr auto kSlice = std::chrono::milliseconds(8);

}  // namespace

Text QueuedWindowPort::AddressText() {
    return mirror_.Address();
}

void QueuedWindowPort::SetStatusText(const Text& text) {
    Post(StatusTextUpdate(text));
}

void QueuedWindowPort::SetFetchButtonEnabled(bool enabled) {
    Post([this, enabled] { ShowButtonEnabled(enabled); });
}

void QueuedWindowPort::SetFetchButtonCaption(const Text& caption) {
    Post(CaptionUpdate(caption));
}

void QueuedWindowPort::DeleteAllRows() {
    Post([this] {
        mirror_.Clear();
        DeleteShownRows();
    });
}

void QueuedWindowPort::AppendRow() {
    Post([this] {
        mirror_.AppendRow();
        AppendShownRow();
    });
}

void QueuedWindowPort::SetCell(int row, int column, const Text& text) {
    // Rejected on the caller's thread, so nothing is queued for a column the mirror lacks or for a
    // negative row.
    if (!ListMirror::ValidColumn(column) || row < 0) {
        return;
    }
    // CellUpdate runs here, on the posting thread, so the text is converted before the closure is
    // queued; the raw text is captured as well, for the mirror.
    Post([this, row, column, text, show = CellUpdate(row, column, text)] {
        if (show()) {  // no such row: nothing is added
            // The mirror changes only when the shown cell did, so reads see what the list shows.
            mirror_.SetCell(row, column, text);
        }
    });
}

Text QueuedWindowPort::Cell(int row, int column) {
    return mirror_.Cell(row, column);
}

int QueuedWindowPort::SelectedRow() {
    return mirror_.Current();
}

std::vector<int> QueuedWindowPort::SelectedRows() {
    return mirror_.Selected();
}

void QueuedWindowPort::SetListSortable(bool sortable) {
    Post([this, sortable] { ShowSortable(sortable); });
}

void QueuedWindowPort::RunOnWindowThread(std::function<void()> task) {
    Post([this, task = std::move(task)] {
        // Before the task, waiting rows are inserted and another slice is asked for. If the task
        // blocks in a box's event loop, that loop keeps applying the updates queued behind it.
        HandOnTheQueue();
        task();
    });
}

void QueuedWindowPort::Post(Update update) {
    bool wake = false;
    {
        std::lock_guard lock(queueMutex_);
        queue_.push_back(std::move(update));
        // Only one wake-up is outstanding at a time: a thousand posts between two slices cause one
        // wake-up.
        wake = !slicePosted_;
        slicePosted_ = true;
    }
    if (wake) {
        WakeWindowThread();
    }
}

void QueuedWindowPort::HandOnTheQueue() {
    InsertWaitingRows();  // the rows so far are in the list under the box
    // slicePosted_ stays set: the wake-up asked for here is pending from now on.
    WakeWindowThread();
}

void QueuedWindowPort::ApplySlice() {
    const auto start = std::chrono::steady_clock::now();
    bool more = false;
    while (true) {
        Update update;
        {
            std::lock_guard lock(queueMutex_);
            if (queue_.empty()) {
                // Cleared under the same lock as the empty check. A Post racing with this either
                // lands before it and is drained, or sees false and wakes the thread again.
                slicePosted_ = false;
                break;
            }
            if (std::chrono::steady_clock::now() - start >= kSlice) {
                more = true;  // let the window paint and take input; go on in the next slice
                break;
            }
            update = std::move(queue_.front());
            queue_.pop_front();
        }
        // This runs outside the lock, so an update may itself Post, as RunOnWindowThread's closure
        // does through HandOnTheQueue, without deadlocking.
        update();
    }
    InsertWaitingRows();
    if (more) {
        // slicePosted_ stays true here, so posts made meanwhile add no second wake-up.
        WakeWindowThread();
    }
}

}  // namespace brelloq
