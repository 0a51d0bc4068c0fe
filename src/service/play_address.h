#pragma once

#include "service/http_client.h"
#include "text/text.h"

namespace brelloq {

// Turns a work id into the address of the recording's audio file: asks the play-url
// endpoint for the play page's address (the answer up to its first "?"), fetches that
// page and takes the address that follows `var a="`, up to and including the first
// ".mp3" after it. Returns the empty text when any step finds nothing, or when the play
// page's address is not on the service. Two requests, nothing cached, no shared state:
// any thread may call it, several at once.
Text ResolvePlayAddress(HttpClient& http, const Text& workId);

}  // namespace brelloq
