#pragma once

// What the window's fetch runs did, as values, kept beside the list as the stages write it:
// the rows the list holds, and how the latest run came out. A window that needs the rows
// (to save them, say) takes them from here, never from its cells.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "listing/fetch_outcome.h"

namespace brelloq {

// The values of the window's fetch runs, kept beside the list as the stages write it. Any
// thread.
class FetchRecord {
  public:
    // A run empties the list.
    void ClearRows();
    // One column's lines, as the list gets them (PutColumn).
    void PutColumn(int column, const std::vector<Text>& lines);
    // The rows as the saving takes them, read from the run's pages (records.h), and the
    // singer's name on the homepage (UTF-8, empty when not known).
    void PutRecords(std::vector<RecordRow> records, std::string singer);
    // The run has ended; its rows are those put so far.
    void EndRun(FetchEnd end, std::string unreachable, service::WalkReport walk);

    // The rows the list holds now, as values.
    std::vector<Recording> Rows() const;
    // The rows the list holds now and the same rows as the saving takes them, one for one
    // (RowsOfList), read at one moment.
    struct Listed {
        std::vector<Recording> rows;
        std::vector<RecordRow> records;
        std::string singer;
    };
    Listed RowsAndRecords() const;
    // How the latest run that ended came out; nothing before the first.
    std::optional<FetchOutcome> Latest() const;

  private:
    mutable std::mutex mutex_;
    std::vector<Recording> rows_;
    std::vector<RecordRow> records_;
    std::string singer_;
    std::optional<FetchOutcome> latest_;
};

}  // namespace brelloq
