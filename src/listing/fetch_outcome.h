#pragma once

// What a fetch came to, as values: how it ended and the rows it listed. The windows show
// their status texts for it; the command line words its own messages and exit codes from
// these values, never from a text.

#include <string>
#include <vector>

#include "service/homepage_check.h"
#include "service/song_walk.h"
#include "songlist/recording.h"
#include "songlist/records.h"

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
    // Listed, Incomplete: the same rows as the saving takes them, one for one, each from
    // one record of the pages (records.h)
    std::vector<RecordRow> records;
    // Listed, Incomplete: the singer's name on the homepage (UTF-8); empty when it shows none
    std::string singer;
};

// The end of a homepage check that found no singer to walk: refused, none, or unreachable.
FetchEnd HomepageFailure(service::HomepageOutcome outcome, const service::HomepageValues& values);

// The end of a walk that ran: Listed or Incomplete.
FetchEnd WalkEnd(const service::WalkReport& walk);

}  // namespace brelloq
