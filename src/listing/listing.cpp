#include "listing/listing.h"

#include <atomic>

#include "service/singer_name.h"
#include "songlist/column_fill.h"

namespace brelloq {

FetchOutcome ListSinger(HttpClient& http, const Text& address) {
    SteadyClock clock;
    return ListSinger(http, address, clock);
}

FetchOutcome ListSinger(HttpClient& http, const Text& address, Clock& clock) {
    FetchOutcome outcome;
    service::HomepageValues homepage;
    const service::HomepageOutcome found = service::HoldsHomepageAddress(address)
                                               ? service::FetchHomepage(http, address, homepage)
                                               : service::HomepageOutcome::AddressWrong;
    if (found != service::HomepageOutcome::UserFound) {
        outcome.end = HomepageFailure(found, homepage);
        outcome.unreachable = homepage.unreachable;
        return outcome;
    }

    // The walk and the three column fills of the window's stages, with each page's captures
    // taken as the page comes (ColumnLines), so that the page buffer is never held: the same
    // rows as the fills over the whole buffer.
    static const std::atomic<bool> kNeverStopped{false};
    service::WalkValues walk;
    ColumnLines columns;
    RecordRows records;
    service::WalkSongPages(
        http, homepage.text, walk,
        [&columns, &records](std::string_view page) {
            columns.AddPage(page);
            records.AddPage(page);
        },
        kNeverStopped, clock);
    for (int column = 0; column < 3; ++column) {
        PutColumn(outcome.rows, column, columns.Lines(column));
    }
    outcome.records = RowsOfList(records.Take(), outcome.rows);
    outcome.singer = service::SingerOfHomepage(homepage.text);
    outcome.end = WalkEnd(walk.report);
    outcome.walk = std::move(walk.report);
    return outcome;
}

}  // namespace brelloq
