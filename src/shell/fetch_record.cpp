/*
 * Keeps the rows, records and singer of the current run, and the outcome of the latest run. Each
 * method takes the one mutex, so a reader gets values from a single moment even while stages
 * write.
 */
#include "shell/fetch_record.h"

#include "songlist/column_fill.h"

namespace brelloq {

void FetchRecord::ClearRows() {
    std::lock_guard lock(mutex_);
    rows_.clear();
    records_.clear();
    singer_.clear();
}

void FetchRecord::PutRecords(std::vector<RecordRow> records, std::string singer) {
    std::lock_guard lock(mutex_);
    records_ = std::move(records);
    singer_ = std::move(singer);
}

FetchRecord::Listed FetchRecord::RowsAndRecords() const {
    std::lock_guard lock(mutex_);
    // Records are matched to the current rows under the same lock. Rows and records therefore
    // agree one for one, even while a column is being put.
    return {rows_, RowsOfList(records_, rows_), singer_};
}

void FetchRecord::PutColumn(int column, const std::vector<Text>& lines) {
    std::lock_guard lock(mutex_);
    brelloq::PutColumn(rows_, column, lines);
}

void FetchRecord::EndRun(FetchEnd end, std::string unreachable, service::WalkReport walk) {
    std::lock_guard lock(mutex_);
    // Only a run that listed something (Listed or Incomplete) keeps its walk report, rows, records
    // and singer. Any other end stores empty ones, so an older run's rows never appear as this
    // run's.
    const bool listed = end == FetchEnd::Listed || end == FetchEnd::Incomplete;
    latest_ =
        FetchOutcome{.end = end,
                     .unreachable = std::move(unreachable),
                     .walk = listed ? std::move(walk) : service::WalkReport{},
                     .rows = listed ? rows_ : std::vector<Recording>{},
                     .records = listed ? RowsOfList(records_, rows_) : std::vector<RecordRow>{},
                     .singer = listed ? singer_ : std::string()};
}

std::vector<Recording> FetchRecord::Rows() const {
    std::lock_guard lock(mutex_);
    return rows_;
}

std::optional<FetchOutcome> FetchRecord::Latest() const {
    std::lock_guard lock(mutex_);
    return latest_;
}

}  // namespace brelloq
