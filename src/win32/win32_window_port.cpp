/*
 * Turns the shell's updates into work for the window's thread on Win32 controls: each update
 * method converts its text to wide text right away and returns a closure that runs later against
 * the controls. A cell update writes to the list if the row is already there. Otherwise it writes
 * to waitingRows_, which AppendShownRow grows and InsertWaitingRows empties in one AppendRows
 * call. selectionPosted_ merges selection notices, so only the first of a burst posts a message.
 */
#include "win32/win32_window_port.h"

#include "win32/wide_text.h"

namespace brelloq::win32 {

Win32WindowPort::Win32WindowPort(const Controls& controls) : controls_(controls) {
    MirrorAddress();
}

QueuedWindowPort::Update Win32WindowPort::StatusTextUpdate(const Text& text) {
    return [this, shown = Wide(text)] { controls_.status.SetText(shown); };
}

QueuedWindowPort::Update Win32WindowPort::CaptionUpdate(const Text& caption) {
    return [this, shown = Wide(caption)] { controls_.button.SetCaption(shown); };
}

std::function<bool()> Win32WindowPort::CellUpdate(int row, int column, const Text& text) {
    return [this, row, column, shown = Wide(text)] {
        const int inList = controls_.list.RowCount();
        if (row < inList) {
            controls_.list.SetCell(row, column, shown);
            return true;
        }
        // Rows past the list's count index the waiting rows: with 5 rows in the list, row 7 is
        // waitingRows_[2]; false means the row is in neither place.
        const auto waiting = static_cast<std::size_t>(row - inList);
        if (waiting >= waitingRows_.size()) {
            return false;
        }
        waitingRows_[waiting][static_cast<std::size_t>(column)] = shown;
        return true;
    };
}

void Win32WindowPort::ShowButtonEnabled(bool enabled) {
    controls_.button.SetEnabled(enabled);
}

void Win32WindowPort::ShowSortable(bool sortable) {
    controls_.list.SetSortable(sortable);
}

void Win32WindowPort::DeleteShownRows() {
    // Clearing the waiting rows too keeps a later InsertWaitingRows from bringing back rows made
    // before the delete.
    waitingRows_.clear();
    controls_.list.DeleteAllRows();
}

void Win32WindowPort::AppendShownRow() {
    waitingRows_.emplace_back(ListMirror::kColumns);
}

void Win32WindowPort::InsertWaitingRows() {
    if (!waitingRows_.empty()) {
        controls_.list.AppendRows(waitingRows_);
        waitingRows_.clear();
    }
}

void Win32WindowPort::WakeWindowThread() {
    PostMessageW(controls_.window, kApplyUpdatesMessage, 0, 0);
}

void Win32WindowPort::MirrorAddress() {
    Mirror().SetAddress(FromWide(controls_.address.Text()));
}

void Win32WindowPort::SelectionChanged() {
    if (!selectionPosted_) {
        selectionPosted_ = true;
        PostMessageW(controls_.window, kMirrorSelectionMessage, 0, 0);
    }
}

void Win32WindowPort::MirrorSelection() {
    // Cleared before reading, so a change that arrives after this mirror posts a fresh message.
    selectionPosted_ = false;
    Mirror().SetSelection(controls_.list.CurrentRow(), controls_.list.SelectedRows());
}

}  // namespace brelloq::win32
