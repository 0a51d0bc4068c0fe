/*
 * Lists a singer's songs in one blocking call with no window: the homepage check, then the
 * song-list walk, then three columns into rows.
 */
#include "app/listing.h"

#include <atomic>

#include "songlist/column_fill.h"

namespace brelloq {

FetchOutcome ListSinger(HttpClient& http, const Text& address) {
    FetchOutcome outcome;
    service::HomepageValues homepage;
    // An address that fails HoldsHomepageAddress is never requested.
    const service::HomepageOutcome found = service::HoldsHomepageAddress(address)
                                               ? service::FetchHomepage(http, address, homepage)
                                               : service::HomepageOutcome::AddressWrong;
    if (found != service::HomepageOutcome::UserFound) {
        outcome.end = HomepageFailure(found, homepage);
        outcome.unreachable = homepage.unreachable;
        return outcome;
    }

    // Nothing can ask this walk to stop, so it gets a flag that stays false.
    static const std::atomic<bool> kNeverStopped{false};
    service::WalkValues walk;
    Text pages;
    service::CollectSongPages(http, homepage.text, walk, pages, kNeverStopped);

    FillValues fill;
    const std::string_view patterns[] = {kSongNamePattern, kWorkIdPattern, kFormatPattern};
    // Columns 0, 1 and 2 take the name, work id and format patterns over the same pages.
    for (int column = 0; column < 3; ++column) {
        Text columnBuffer;
        FillColumnBuffer(fill, pages, patterns[column], columnBuffer);
        PutColumn(outcome.rows, column, fill.lines);
    }
    outcome.end = WalkEnd(walk.report);
    outcome.walk = std::move(walk.report);
    return outcome;
}

}  // namespace brelloq
