#pragma once

// The first stage of a fetch: is the typed address a singer's homepage, and does the singer
// exist? Reports its two failures in the status label and holds the fetch button busy
// while the homepage is fetched.

#include <string>

#include "ports/clock.h"
#include "ports/status_notices.h"
#include "ports/window_port.h"
#include "service/http_client.h"
#include "service/work_buffers.h"
#include "text/text.h"

namespace brelloq::service {

// What the check leaves behind; the next check replaces it.
struct HomepageValues {
    Text address;  // the typed text with every "http://" made "https://"
    Text text;     // the homepage converted to GB18030: what the walk reads the user id from
    // Why the homepage request got no answer at all (refused, timed out, TLS, redirected
    // elsewhere); empty when it was answered or not sent.
    std::string unreachable;
};

enum class HomepageOutcome {
    AddressWrong,  // "输入的网址错误" was shown, and 1 s later "右键即可复制信息"
    NoSuchUser,    // "没有该用户", the button ready, and 1 s later "右键即可复制信息"
    UserFound,     // the button busy, the buffers and `lastPageText` emptied: walk now
};

// Whether the typed text holds a singer's homepage address ("http://changba.com/u/").
bool HoldsHomepageAddress(const Text& typed);

// Fetches the homepage of a typed address that holds one, with every "http://" made
// "https://", and looks for its title: UserFound, or NoSuchUser (with `values.unreachable`
// set when no answer came at all). Fills `values`; touches no window. Any thread.
HomepageOutcome FetchHomepage(HttpClient& http, const Text& typed, HomepageValues& values);

// The first stage: reads the address box, checks the address, holds the fetch button busy
// and fetches the homepage (FetchHomepage). Failures write the list, the status label and the
// button and wait out their 1000 ms on `clock`; the caller's thread is the stage's worker.
HomepageOutcome CheckHomepage(WindowPort& window, StatusNotices& notices, HttpClient& http,
                              Clock& clock, HomepageValues& values, WorkBuffers& buffers,
                              Text& lastPageText);

}  // namespace brelloq::service
