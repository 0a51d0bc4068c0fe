/*
 * Test doubles record what the program does to its window, clipboard, player, message box and
 * clock. RecordingWindow keeps rows, selection, caption, status and button state under its own
 * mutex, and adds an event to the shared EventLog only after that lock is released, so the two
 * mutexes are never held together. The other doubles only log. ManualClock makes each Wait block
 * on a condition variable until the test releases that wait by its number or releases all.
 */
#include "support/recording_window.h"

#include <algorithm>
#include <cstdio>

#include "support/limits.h"
#include "text/charset.h"

namespace brelloq::testing {

void EventLog::Add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
}

std::vector<std::string> EventLog::Events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

// Events are copied in the order they were added.
std::vector<std::string> EventLog::Matching(std::string_view prefix) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> matching;
    for (const auto& event : events_) {
        if (event.starts_with(prefix)) {
            matching.push_back(event);
        }
    }
    return matching;
}

void EventLog::Clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

void RecordingWindow::SetAddress(Text address) {
    std::lock_guard lock(mutex_);
    address_ = std::move(address);
}

void RecordingWindow::Select(int row) {
    // A negative row clears the selection and becomes the current row, so SelectedRow then returns
    // -1.
    SelectRows(row < 0 ? std::vector<int>{} : std::vector<int>{row}, row);
}

void RecordingWindow::SelectRows(std::vector<int> rows, int current) {
    std::lock_guard lock(mutex_);
    selected_ = std::move(rows);
    current_ = current;
}

Text RecordingWindow::AddressText() {
    std::lock_guard lock(mutex_);
    return address_;
}

void RecordingWindow::SetStatusText(const Text& text) {
    {
        std::lock_guard lock(mutex_);
        status_ = text;
    }
    // The event is logged outside the window's lock.
    log_.Add("status " + Utf8(text));
}

void RecordingWindow::SetFetchButtonEnabled(bool enabled) {
    {
        std::lock_guard lock(mutex_);
        enabled_ = enabled;
    }
    log_.Add(enabled ? "button enabled" : "button disabled");
}

void RecordingWindow::SetFetchButtonCaption(const Text& caption) {
    {
        std::lock_guard lock(mutex_);
        caption_ = caption;
    }
    log_.Add("caption " + Utf8(caption));
}

void RecordingWindow::DeleteAllRows() {
    {
        std::lock_guard lock(mutex_);
        rows_.clear();
    }
    log_.Add("rows deleted");
}

// Adds a row of three empty texts; unlike the other changes it adds no event.
void RecordingWindow::AppendRow() {
    std::lock_guard lock(mutex_);
    rows_.emplace_back();
}

void RecordingWindow::SetCell(int row, int column, const Text& text) {
    std::lock_guard lock(mutex_);
    // A row not yet appended or a column outside 0 to 2 is ignored.
    if (row >= 0 && static_cast<std::size_t>(row) < rows_.size() && column >= 0 && column < 3) {
        rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
    }
}

Text RecordingWindow::Cell(int row, int column) {
    std::lock_guard lock(mutex_);
    if (row >= 0 && static_cast<std::size_t>(row) < rows_.size() && column >= 0 && column < 3) {
        return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    }
    // Out-of-range cells read as an empty text.
    return {};
}

int RecordingWindow::SelectedRow() {
    std::lock_guard lock(mutex_);
    // The current row counts only when it is selected; otherwise the first selected row wins. For
    // example, selected {4, 2} with current 7 gives 4, and no selection gives -1.
    if (std::find(selected_.begin(), selected_.end(), current_) != selected_.end()) {
        return current_;
    }
    return selected_.empty() ? -1 : selected_.front();
}

std::vector<int> RecordingWindow::SelectedRows() {
    std::lock_guard lock(mutex_);
    return selected_;
}

void RecordingWindow::SetListSortable(bool sortable) {
    std::lock_guard lock(mutex_);
    sortable_ = sortable;
}

bool RecordingWindow::ListSortable() const {
    std::lock_guard lock(mutex_);
    return sortable_;
}

std::vector<RecordingWindow::Row> RecordingWindow::Rows() const {
    std::lock_guard lock(mutex_);
    return rows_;
}

std::vector<std::string> RecordingWindow::RowsUtf8() const {
    std::vector<std::string> rows;
    // Rows() copies under the lock, and the UTF-8 conversion runs on that copy.
    for (const auto& row : Rows()) {
        rows.push_back(Utf8(row[0]) + "|" + Utf8(row[1]) + "|" + Utf8(row[2]));
    }
    return rows;
}

bool RecordingWindow::ButtonEnabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

std::string RecordingWindow::Caption() const {
    std::lock_guard lock(mutex_);
    return Utf8(caption_);
}

std::string RecordingWindow::Status() const {
    std::lock_guard lock(mutex_);
    return Utf8(status_);
}

void LoggingClipboard::SetText(const Text& text) {
    log_.Add("clipboard " + Utf8(text));
}

void LoggingPlayer::SetMediaAddress(const Text& address) {
    log_.Add("player " + Utf8(address));
}

void LoggingMessageBox::Show(const Text& text, const Text&) {
    log_.Add("message " + Utf8(text));
}

void FakeClock::Wait(std::chrono::milliseconds duration) {
    log_.Add("wait " + std::to_string(duration.count()));
}

void ManualClock::Wait(std::chrono::milliseconds duration) {
    log_.Add("wait " + std::to_string(duration.count()));
    std::unique_lock lock(mutex_);
    // Each wait's number is its place in the order waits begin, and done_ is grown to hold it.
    const auto number = static_cast<std::size_t>(begun_++);
    done_.resize(static_cast<std::size_t>(begun_), false);
    // The predicate is checked again on every notify. After kWorkLimit (60 s) the wait prints a
    // message and returns anyway.
    if (!released_.wait_for(lock, kWorkLimit, [&] { return all_ || done_[number]; })) {
        std::fprintf(stderr, "ManualClock: wait %zu (%lld ms) was never released\n", number,
                     static_cast<long long>(duration.count()));
    }
    // The wait is marked done even after a timeout, so Waiting stops counting it.
    done_[number] = true;
}

int ManualClock::Waiting() const {
    std::lock_guard lock(mutex_);
    int waiting = 0;
    for (bool done : done_) {
        // Once all_ is set, no wait counts as waiting.
        waiting += all_ || done ? 0 : 1;
    }
    return waiting;
}

void ManualClock::Release(int number) {
    {
        std::lock_guard lock(mutex_);
        // A number past the waits begun grows done_, so the index is in range.
        if (number >= begun_) {
            done_.resize(static_cast<std::size_t>(number) + 1, false);
        }
        done_[static_cast<std::size_t>(number)] = true;
    }
    // All waiters are woken, and each one checks only its own flag.
    released_.notify_all();
}

void ManualClock::ReleaseAll() {
    {
        std::lock_guard lock(mutex_);
        // all_ is never reset, so every later Wait returns at once. The destructor and Interrupt
        // both end up here.
        all_ = true;
    }
    released_.notify_all();
}

}  // namespace brelloq::testing
