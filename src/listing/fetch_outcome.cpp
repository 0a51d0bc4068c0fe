/*
 * Maps a failed homepage check or a finished walk to how the fetch ended.
 */
#include "listing/fetch_outcome.h"

namespace brelloq {

FetchEnd HomepageFailure(service::HomepageOutcome outcome, const service::HomepageValues& values) {
    if (outcome == service::HomepageOutcome::AddressWrong) {
        return FetchEnd::AddressRefused;
    }
    // An empty reason means the homepage did answer but showed no singer.
    return values.unreachable.empty() ? FetchEnd::NoSuchSinger : FetchEnd::Unreachable;
}

FetchEnd WalkEnd(const service::WalkReport& walk) {
    return walk.Complete() ? FetchEnd::Listed : FetchEnd::Incomplete;
}

}  // namespace brelloq
