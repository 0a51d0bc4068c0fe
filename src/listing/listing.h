#pragma once

// A singer's list without a window, for the command line: the fetch's stages' work in
// their order (the address, the homepage, the walk, the three columns), on the calling
// thread, with no status text, wait or button. The rows are those the window lists for
// the same address.

#include "listing/fetch_outcome.h"
#include "ports/clock.h"
#include "service/http_client.h"

namespace brelloq {

// `address` is the typed text, GB18030. Blocks until the list is in or the fetch failed. The
// waits a busy service asks of the walk are taken on `clock`.
FetchOutcome ListSinger(HttpClient& http, const Text& address, Clock& clock);

// The same, on a clock of its own: nothing but the program's end cuts its waits short.
FetchOutcome ListSinger(HttpClient& http, const Text& address);

}  // namespace brelloq
