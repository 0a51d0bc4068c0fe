#pragma once

// The window as a command line sees it: the list is kept in memory and printed at the
// end, status texts go to standard error as they come.

#include <array>
#include <mutex>
#include <ostream>
#include <vector>

#include "ports/window_port.h"

namespace brelloq::cli {

class ConsoleWindow final : public WindowPort {
  public:
    using Row = std::array<Text, 3>;

    ConsoleWindow(Text address, std::ostream& status)
        : address_(std::move(address)), status_(status) {}

    Text AddressText() override;
    void SetStatusText(const Text& text) override;
    void SetFetchButtonEnabled(bool) override {}
    void SetFetchButtonCaption(const Text&) override {}
    void DeleteAllRows() override;
    void AppendRow() override;
    void SetCell(int row, int column, const Text& text) override;
    Text Cell(int row, int column) override;
    int SelectedRow() override { return -1; }

    std::vector<Row> Rows() const;
    // Every status text shown, in order.
    std::vector<Text> StatusTexts() const;

  private:
    mutable std::mutex mutex_;
    const Text address_;
    std::ostream& status_;
    std::vector<Row> rows_;
    std::vector<Text> statusTexts_;
};

}  // namespace brelloq::cli
