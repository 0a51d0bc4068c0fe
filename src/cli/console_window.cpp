/*
 * Keeps the list's rows and every status text in memory under one mutex, and echoes each status
 * text as a UTF-8 line on the status stream. Rows and StatusTexts hand out copies, so a caller can
 * print them after the run while other threads still hold the window.
 */
#include "cli/console_window.h"

#include "text/charset.h"

namespace brelloq::cli {

Text ConsoleWindow::AddressText() {
    // No lock is needed here: address_ is const and is set only by the constructor.
    return address_;
}

void ConsoleWindow::SetStatusText(const Text& text) {
    std::lock_guard lock(mutex_);
    statusTexts_.push_back(text);
    // Written while the lock is held, so status lines from different threads never interleave on
    // the stream.
    status_ << Utf8(text) << '\n' << std::flush;
}

void ConsoleWindow::DeleteAllRows() {
    std::lock_guard lock(mutex_);
    rows_.clear();
}

void ConsoleWindow::AppendRow() {
    std::lock_guard lock(mutex_);
    rows_.emplace_back();
}

void ConsoleWindow::SetCell(int row, int column, const Text& text) {
    std::lock_guard lock(mutex_);
    // A row past the end, or a column outside 0 to 2, is ignored rather than growing the list.
    if (row >= 0 && static_cast<std::size_t>(row) < rows_.size() && column >= 0 && column < 3) {
        rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
    }
}

Text ConsoleWindow::Cell(int row, int column) {
    std::lock_guard lock(mutex_);
    if (row >= 0 && static_cast<std::size_t>(row) < rows_.size() && column >= 0 && column < 3) {
        return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    }
    return {};
}

std::vector<ConsoleWindow::Row> ConsoleWindow::Rows() const {
    std::lock_guard lock(mutex_);
    return rows_;
}

std::vector<Text> ConsoleWindow::StatusTexts() const {
    std::lock_guard lock(mutex_);
    return statusTexts_;
}

}  // namespace brelloq::cli
