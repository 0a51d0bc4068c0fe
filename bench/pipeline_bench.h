#pragma once

// What the whole-fetch benchmark's parts share: the singer, a window that notes when each
// column starts to fill, the rows it must show, and small tools for figures.

#include <array>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ports/window_port.h"
#include "service/http_client.h"
#include "text/text.h"

namespace pipeline_bench {

using Clock = std::chrono::steady_clock;
using brelloq::Text;

inline constexpr char kSinger[] = "20000004";
inline constexpr int kPages = 100;
inline constexpr std::size_t kRows = 2000;
inline constexpr int kRequests = 1 + kPages;
inline constexpr double kTarget = 1.10;

inline double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// A window that keeps the list and notes when each column starts to fill.
class BenchWindow final : public brelloq::WindowPort {
  public:
    using Row = std::array<Text, 3>;
    struct Marks {
        std::optional<Clock::time_point> firstRow;     // the walk is over, names go in
        std::optional<Clock::time_point> firstWorkId;  // the work-id column starts
        std::optional<Clock::time_point> firstFormat;  // the format column starts
    };

    explicit BenchWindow(Text address) : address_(std::move(address)) {}

    Text AddressText() override {
        std::lock_guard lock(mutex_);
        return address_;
    }
    void SetStatusText(const Text& text) override {
        std::lock_guard lock(mutex_);
        status_ = text;
    }
    void SetFetchButtonEnabled(bool) override {}
    void SetFetchButtonCaption(const Text&) override {}
    void DeleteAllRows() override {
        std::lock_guard lock(mutex_);
        rows_.clear();
    }
    void AppendRow() override {
        std::lock_guard lock(mutex_);
        if (!marks_.firstRow) {
            marks_.firstRow = Clock::now();
        }
        rows_.emplace_back();
    }
    void SetCell(int row, int column, const Text& text) override {
        std::lock_guard lock(mutex_);
        if (column == 1 && !marks_.firstWorkId) {
            marks_.firstWorkId = Clock::now();
        }
        if (column == 2 && !marks_.firstFormat) {
            marks_.firstFormat = Clock::now();
        }
        if (row >= 0 && static_cast<std::size_t>(row) < rows_.size() && column >= 0 && column < 3) {
            rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
        }
    }
    Text Cell(int row, int column) override {
        std::lock_guard lock(mutex_);
        if (row >= 0 && static_cast<std::size_t>(row) < rows_.size() && column >= 0 && column < 3) {
            return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
        }
        return {};
    }
    int SelectedRow() override { return -1; }
    void RunOnWindowThread(std::function<void()> task) override { task(); }

    std::vector<Row> Rows() const {
        std::lock_guard lock(mutex_);
        return rows_;
    }
    Marks GetMarks() const {
        std::lock_guard lock(mutex_);
        return marks_;
    }
    Text Status() const {
        std::lock_guard lock(mutex_);
        return status_;
    }

  private:
    mutable std::mutex mutex_;
    Text address_;
    Text status_;
    std::vector<Row> rows_;
    Marks marks_;
};

// The rows the singer's first 2000 works must give, in GB18030.
std::vector<BenchWindow::Row> ExpectedRows();

// kB from a /proc/self/status line such as "VmHWM:    12345 kB".
long StatusKb(std::string_view key);
// Resets VmHWM to the current resident set; false where the kernel refuses.
bool ResetPeakResident();
// This process's minor page faults so far.
long MinorFaults();

double Median(std::vector<double> values);
double Min(const std::vector<double>& values);
double Max(const std::vector<double>& values);
template <typename Run, typename Field>
std::vector<double> Column(const std::vector<Run>& runs, Field field) {
    std::vector<double> values;
    for (const Run& run : runs) {
        values.push_back(static_cast<double>(run.*field));
    }
    return values;
}

bool HasFlag(int argc, char** argv, std::string_view flag);
std::string ReadFile(const char* path);
int IntOption(int argc, char** argv, std::string_view name, int fallback);
std::string StringOption(int argc, char** argv, std::string_view name);

// Runs the stages `rounds` times on a pipeline put together with a client that times its
// requests, and prints where the time goes; false when a run's output is wrong.
bool RunDiagnosis(const brelloq::CurlHttpClient::Options& options,
                  const std::vector<BenchWindow::Row>& expected, int rounds);

}  // namespace pipeline_bench
