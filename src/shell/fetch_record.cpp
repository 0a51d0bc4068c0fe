#include "shell/fetch_record.h"

#include "songlist/column_fill.h"

namespace brelloq {

void FetchRecord::ClearRows() {
    std::lock_guard lock(mutex_);
    rows_.clear();
}

void FetchRecord::PutColumn(int column, const std::vector<Text>& lines) {
    std::lock_guard lock(mutex_);
    brelloq::PutColumn(rows_, column, lines);
}

void FetchRecord::EndRun(FetchEnd end, std::string unreachable, service::WalkReport walk) {
    std::lock_guard lock(mutex_);
    const bool listed = end == FetchEnd::Listed || end == FetchEnd::Incomplete;
    latest_ = FetchOutcome{.end = end,
                           .unreachable = std::move(unreachable),
                           .walk = listed ? std::move(walk) : service::WalkReport{},
                           .rows = listed ? rows_ : std::vector<Recording>{}};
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
