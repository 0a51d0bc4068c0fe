// The first stage: is the typed address a homepage, and does the user exist?

#include <chrono>

#include "app/fetch_pipeline.h"
#include "app/status_texts.h"
#include "service/service_addresses.h"
#include "text/charset.h"

namespace brelloq {
namespace {

using namespace std::chrono_literals;

constexpr auto kFailureTextTime = 1000ms;

// Proof on the homepage that the user exists (31 bytes in GB18030).
const Text& HomepageTitle() {
    static const Text title = Gb("个人主页- 唱吧，最时尚的手机KTV");
    return title;
}

// Only addresses on the service are requested. A typed text that merely contains a
// homepage address, inside other text, is not requested and counts as a failed request.
HttpResponse GetHomepage(HttpClient& http, const Text& address) {
    return service::IsServiceAddress(address) ? http.Fetch(address) : HttpResponse{};
}

}  // namespace

void CheckHomepage(FetchPipeline& pipeline) {
    PipelineState& state = pipeline.state;
    WindowPort& window = pipeline.window;

    const Text typed = window.AddressText();
    if (text::Find(typed, service::HomepageAddressMark()) == -1) {
        window.DeleteAllRows();
        window.SetStatusText(texts::AddressWrong());
        pipeline.clock.Wait(kFailureTextTime);
        window.SetStatusText(texts::RightClickHint());
        EndRun(pipeline);
        return;
    }

    state.homepageAddress = text::ReplaceAll(typed, "http://", "https://");
    window.SetFetchButtonEnabled(false);
    window.SetFetchButtonCaption(texts::ButtonBusy());

    const HttpResponse homepage = GetHomepage(pipeline.http, state.homepageAddress);
    state.homepageUnreachable = homepage.complete ? std::string() : homepage.error;
    state.homepageText = charset::Utf8ToGb18030(homepage.complete ? homepage.body : Bytes{});
    if (text::Find(state.homepageText, HomepageTitle()) == -1) {
        window.DeleteAllRows();
        window.SetStatusText(texts::NoSuchUser());
        window.SetFetchButtonEnabled(true);
        window.SetFetchButtonCaption(texts::ButtonReady());
        pipeline.clock.Wait(kFailureTextTime);
        window.SetStatusText(texts::RightClickHint());
        EndRun(pipeline);
        return;
    }

    state.lastPageText.clear();
    state.nameBuffer.clear();
    state.workIdBuffer.clear();
    state.pageBuffer.clear();
    state.formatBuffer.clear();
    StartStage(pipeline, &CollectSongs);
}

}  // namespace brelloq
