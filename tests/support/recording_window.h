#pragma once

// Test doubles for the window and the clock. Both write into one event log, so a test
// can check the exact order of label texts, button changes and waits.

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "ports/clock.h"
#include "ports/platform_ports.h"
#include "ports/window_port.h"

namespace brelloq::testing {

class EventLog {
  public:
    void Add(std::string event);
    std::vector<std::string> Events() const;
    // Events that start with `prefix`.
    std::vector<std::string> Matching(std::string_view prefix) const;
    void Clear();

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// Records every call as an event ("status 没有该用户", "button disabled", "caption …",
// "rows deleted", "row appended"; cells are kept but not logged) and keeps the list.
// Texts in events are UTF-8.
class RecordingWindow final : public WindowPort {
  public:
    using Row = std::array<Text, 3>;

    explicit RecordingWindow(EventLog& log, Text address = {})
        : log_(log), address_(std::move(address)) {}

    void SetAddress(Text address);
    // `row` alone selected and current; -1 for no selection.
    void Select(int row);
    // Several rows selected, in the order the list would show them, and the current one.
    void SelectRows(std::vector<int> rows, int current);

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
    // Runs the task at once, on the calling thread: this window has no thread of its own.
    void RunOnWindowThread(std::function<void()> task) override { task(); }

    std::vector<Row> Rows() const;
    // The rows as UTF-8, "name|workid|format".
    std::vector<std::string> RowsUtf8() const;
    bool ListSortable() const;
    bool ButtonEnabled() const;
    std::string Caption() const;  // UTF-8
    std::string Status() const;   // UTF-8

  private:
    EventLog& log_;
    mutable std::mutex mutex_;
    Text address_;
    std::vector<Row> rows_;
    std::vector<int> selected_;
    int current_ = -1;
    bool sortable_ = true;
    bool enabled_ = true;
    Text caption_;
    Text status_;
};

// Platform doubles that log "clipboard <text>", "player <address>", "message <text>".
class LoggingClipboard final : public ClipboardPort {
  public:
    explicit LoggingClipboard(EventLog& log) : log_(log) {}
    void SetText(const Text& text) override;

  private:
    EventLog& log_;
};

class LoggingPlayer final : public PlayerPort {
  public:
    explicit LoggingPlayer(EventLog& log) : log_(log) {}
    void SetMediaAddress(const Text& address) override;

  private:
    EventLog& log_;
};

class LoggingMessageBox final : public MessageBoxPort {
  public:
    explicit LoggingMessageBox(EventLog& log) : log_(log) {}
    void Show(const Text& text, const Text& title) override;

  private:
    EventLog& log_;
};

// Logs "wait <ms>" and returns at once.
class FakeClock final : public Clock {
  public:
    explicit FakeClock(EventLog& log) : log_(log) {}
    void Wait(std::chrono::milliseconds duration) override;
    void Interrupt() override {}

  private:
    EventLog& log_;
};

// Each wait blocks until the test releases it by its number (0 for the first wait begun),
// or until all are released (as shutting the program down does); logs "wait <ms>" as it
// begins. A wait never released gives up after a minute with a message.
class ManualClock final : public Clock {
  public:
    explicit ManualClock(EventLog& log) : log_(log) {}
    ~ManualClock() override { ReleaseAll(); }
    void Wait(std::chrono::milliseconds duration) override;
    void Interrupt() override { ReleaseAll(); }
    // Waits begun and not yet released.
    int Waiting() const;
    void Release(int number);
    void ReleaseAll();

  private:
    EventLog& log_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    int begun_ = 0;
    std::vector<bool> done_;
    bool all_ = false;
};

}  // namespace brelloq::testing
