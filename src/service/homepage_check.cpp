/*
 * Decides whether a typed address names an existing user's homepage. The text must contain the
 * homepage mark, and it is requested over https only when it is a service address. The body,
 * converted to GB18030, must contain the homepage title. CheckHomepage wraps FetchHomepage with
 * the window side: it shows the failure notices, holds the fetch button busy during the fetch, and
 * on success empties the buffers and the last page text for the walk.
 */
#include "service/homepage_check.h"

#include <chrono>

#include "service/service_addresses.h"
#include "text/charset.h"

namespace brelloq::service {
namespace {

using namespace std::chrono_literals;

// How long a failure notice stays before the right-click hint takes its place.
constexpr auto kFailureTextTime = 1000ms;

// Proof on the homepage that the user exists (31 bytes in GB18030).
const Text& HomepageTitle() {
    static const Text title = Gb("个人主页- 唱吧，最时尚的手机KTV");
    return title;
}

// Only addresses on the service are requested. A typed text that merely contains a
// homepage address, inside other text, is not requested and counts as a failed request.
HttpResponse GetHomepage(HttpClient& http, const Text& address) {
    // The empty response is not complete, so FetchHomepage ends in NoSuchUser.
    return IsServiceAddress(address) ? http.Fetch(address) : HttpResponse{};
}

}  // namespace

bool HoldsHomepageAddress(const Text& typed) {
    return text::Find(typed, HomepageAddressMark()) != -1;
}

HomepageOutcome FetchHomepage(HttpClient& http, const Text& typed, HomepageValues& values) {
    // The https form is kept in `values`, so later stages use it.
    values.address = text::ReplaceAll(typed, "http://", "https://");
    const HttpResponse homepage = GetHomepage(http, values.address);
    // An answer with any status counts as complete, so this stays empty; only a request that got
    // no answer records its error.
    values.unreachable = homepage.complete ? std::string() : homepage.error;
    values.text = charset::Utf8ToGb18030(homepage.complete ? homepage.body : Bytes{});
    // An empty body never holds the title, so a failed request also reports NoSuchUser.
    return text::Find(values.text, HomepageTitle()) == -1 ? HomepageOutcome::NoSuchUser
                                                          : HomepageOutcome::UserFound;
}

HomepageOutcome CheckHomepage(WindowPort& window, StatusNotices& notices, HttpClient& http,
                              Clock& clock, HomepageValues& values, WorkBuffers& buffers,
                              Text& lastPageText) {
    const Text typed = window.AddressText();
    if (!HoldsHomepageAddress(typed)) {
        window.DeleteAllRows();
        notices.ShowFor(window, clock, texts::AddressWrong(), kFailureTextTime,
                        texts::RightClickHint());
        return HomepageOutcome::AddressWrong;
    }

    ShowFetchButtonBusy(window);
    // On success the button stays busy; the stage after the walk must make it ready.
    if (FetchHomepage(http, typed, values) == HomepageOutcome::NoSuchUser) {
        window.DeleteAllRows();
        // AddressWrong leaves all the timing to ShowFor. Here the notice is shown, the button made
        // ready, the clock waited on, and only then is this notice finished with the hint.
        const std::uint64_t notice = notices.Show(window, texts::NoSuchUser());
        ShowFetchButtonReady(window);
        clock.Wait(kFailureTextTime);
        notices.Finish(window, notice, texts::RightClickHint());
        return HomepageOutcome::NoSuchUser;
    }

    lastPageText.clear();
    buffers.EmptyAll();
    return HomepageOutcome::UserFound;
}

}  // namespace brelloq::service
