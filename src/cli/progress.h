#pragma once

// Showing a download's progress: live lines on a terminal, or one plain line per file.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "download/progress_view.h"

namespace brelloq::cli {

using download::FileReport;
using download::Outcome;
using download::ProgressView;

// "1.2 MB", "340 kB", "12 B".
std::string HumanBytes(std::uint64_t bytes);

// One line per finished file, for a pipe or a file; control characters escaped.
std::string ReportLine(const FileReport& report);

// One line per finished file, and one per wait before a retry.
class PlainProgress final : public ProgressView {
  public:
    PlainProgress(std::ostream& out, int slots)
        : out_(out), files_(static_cast<std::size_t>(slots)) {}
    void Started(int slot, const std::string& file) override;
    void Advanced(int, std::uint64_t, std::optional<std::uint64_t>) override {}
    void Waiting(int slot, const std::string& why) override;
    void Idle(int) override {}
    void Finished(int slot, const FileReport& report) override;

  private:
    std::mutex mutex_;
    std::ostream& out_;
    std::vector<std::string> files_;  // by slot
};

// A line per active download (name, bytes, rate) and an overall line, redrawn five times
// a second below the lines of the files already finished.
class TerminalProgress final : public ProgressView {
  public:
    TerminalProgress(std::ostream& out, int slots, std::size_t files);
    ~TerminalProgress() override;
    void Started(int slot, const std::string& file) override;
    void Advanced(int slot, std::uint64_t bytes, std::optional<std::uint64_t> total) override;
    void Waiting(int slot, const std::string& why) override;
    void Idle(int slot) override;
    void Finished(int slot, const FileReport& report) override;

  private:
    struct Slot {
        std::string file;
        std::uint64_t bytes = 0;
        std::optional<std::uint64_t> total;
        std::string waiting;  // what the slot waits for, while it waits
        std::chrono::steady_clock::time_point start;
        bool active = false;
    };
    void Erase();  // with the lock held
    void Draw();   // with the lock held

    std::ostream& out_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Slot> slots_;
    std::size_t files_;
    std::size_t finished_ = 0;
    std::uint64_t finishedBytes_ = 0;
    int drawnLines_ = 0;
    bool done_ = false;
    std::thread painter_;
};

}  // namespace brelloq::cli
