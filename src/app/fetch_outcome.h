#pragma once

// What a fetch came to, as values: how it ended and the rows it listed. The windows show
// their status texts for it; the command line words its own messages and exit codes from
// these values, never from a text.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "service/homepage_check.h"
#include "service/song_walk.h"
#include "songlist/recording.h"

namespace brelloq {

enum class FetchEnd {
    AddressRefused,  // the typed text holds no singer's homepage address
    NoSuchSinger,    // the homepage answered, but shows no singer
    Unreachable,     // the homepage request got no answer at all
    Listed,          // every song-list page answered
    Incomplete,      // listed, but some song-list pages failed: the list may not be whole
};

struct FetchOutcome {
    FetchEnd end = FetchEnd::Listed;
    std::string unreachable;      // Unreachable: why (English, from the HTTP client)
    service::WalkReport walk;     // Listed, Incomplete: the pages asked for and those that failed
    std::vector<Recording> rows;  // Listed, Incomplete: the list's rows, in order
};

// The end of a homepage check that found no singer to walk: refused, none, or unreachable.
FetchEnd HomepageFailure(service::HomepageOutcome outcome, const service::HomepageValues& values);

// The end of a walk that ran: Listed or Incomplete.
FetchEnd WalkEnd(const service::WalkReport& walk);

// The values of the window's fetch runs, kept beside the list as the stages write it. Any
// thread.
class FetchRecord {
  public:
    // A run empties the list.
    void ClearRows();
    // One column's lines, as the list gets them (PutColumn).
    void PutColumn(int column, const std::vector<Text>& lines);
    // The run has ended; its rows are those put so far.
    void EndRun(FetchEnd end, std::string unreachable, service::WalkReport walk);

    // The rows the list holds now, as values.
    std::vector<Recording> Rows() const;
    // How the latest run that ended came out; nothing before the first.
    std::optional<FetchOutcome> Latest() const;

  private:
    mutable std::mutex mutex_;
    std::vector<Recording> rows_;
    std::optional<FetchOutcome> latest_;
};

}  // namespace brelloq
