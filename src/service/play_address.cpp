/*
 * Turns a work id into the address of its audio file in two HTTP steps. The play-url answer is cut
 * at its first "?" to give the play page's address, which must be on the service's host. That page
 * is converted from UTF-8 to GB18030, and the text from `var a="` through the next ".mp3" is
 * taken. The result is kept only when IsWebAddress accepts it. ResolvePlayAddress returns just
 * that address, empty on any failure; ResolvePlay makes the same requests through Fetch and turns
 * an answer that is not a success into a PlayResolution via Failure, so callers can tell a
 * transient failure from a recording without audio.
 */
#include "service/play_address.h"

#include <algorithm>
#include <string_view>

#include <curl/curl.h>

#include "service/service_addresses.h"
#include "text/charset.h"

namespace brelloq {
namespace {

// The prefix is compared against the text's folded bytes, so it must be written in the folded
// letter case; the size check keeps std::equal inside the text.
bool StartsWithCaseless(const Text& text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char wanted, char got) { return wanted == text::FoldCase(got); });
}

}  // namespace

Text PlayPageAddressOf(const Text& answer) {
    const std::int64_t cut = text::Find(answer, "?");
    return text::Left(answer, cut - 1);
}

Text MediaAddressOf(const Text& playPage) {
    constexpr std::string_view kMarker = "var a=\"";
    constexpr std::string_view kExtension = ".mp3";
    const std::int64_t marker = text::Find(playPage, kMarker);
    if (marker == -1) {
        return {};
    }
    // The ".mp3" is searched from the marker on, so one earlier in the page is never taken.
    const std::int64_t extension = text::Find(playPage, kExtension, marker);
    if (extension == -1) {
        return {};
    }
    const std::int64_t from = marker + static_cast<std::int64_t>(kMarker.size());
    const std::int64_t through = extension + static_cast<std::int64_t>(kExtension.size());
    return text::Middle(playPage, from, through - from);
}

bool IsWebAddress(const Text& address) {
    std::size_t hostStart = 0;  // after "scheme://"
    if (StartsWithCaseless(address, "http://")) {
        hostStart = 7;
    } else if (StartsWithCaseless(address, "https://")) {
        hostStart = 8;
    } else {
        return false;
    }
    // Controls, space, DEL and backslash reject the address before libcurl parses it.
    const bool plain = std::none_of(address.begin(), address.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= ' ' || byte == 0x7F || byte == '\\';
    });
    // "http:///x" names no host, though libcurl would take "x" for one.
    if (!plain || hostStart >= address.size() || address[hostStart] == '/') {
        return false;
    }
    CURLU* url = curl_url();
    // A handle that cannot be created counts as no web address.
    if (url == nullptr) {
        return false;
    }
    bool hasHost = false;
    char* host = nullptr;
    // The host is read only when the whole address parses. An empty host counts as none, and the
    // string libcurl allocated is freed; the handle is released on every path after creation.
    if (curl_url_set(url, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        hasHost = *host != '\0';
        curl_free(host);
    }
    curl_url_cleanup(url);
    return hasHost;
}

Text ResolvePlayAddress(HttpClient& http, const Text& workId) {
    const Text playPageAddress = PlayPageAddressOf(http.Get(service::PlayUrlAddress(workId)));
    // The emptiness check catches an answer without "?", and IsServiceAddress keeps the second
    // request on the service's host.
    if (playPageAddress.empty() || !service::IsServiceAddress(playPageAddress)) {
        return {};
    }
    Text media = MediaAddressOf(charset::Utf8ToGb18030(http.Get(playPageAddress)));
    return IsWebAddress(media) ? media : Text{};
}

namespace {

// The answer's failure, or nothing for a success.
std::optional<PlayResolution> Failure(const HttpResponse& response, const char* step) {
    using Kind = PlayResolution::Kind;
    PlayResolution failed;
    failed.step = step;
    // The order matters. An incomplete answer has no status, so it is Unreachable first. 429 and
    // 503 must be taken as Busy before the general test, which would otherwise call them
    // HttpError.
    if (!response.complete) {
        failed.kind = Kind::Unreachable;
        failed.error = response.error;
    } else if (response.status == 429 || response.status == 503) {
        failed.kind = Kind::Busy;
        failed.status = response.status;
        failed.retryAfter = response.retryAfter;
    } else if (!response.Succeeded()) {
        failed.kind = Kind::HttpError;
        failed.status = response.status;
    } else {
        return std::nullopt;
    }
    return failed;
}

}  // namespace

bool PlayResolution::Transient() const {
    // Busy and Unreachable are always worth retrying; HttpError only from 500 on, so 502 is and
    // 404 is not.
    return kind == Kind::Busy || kind == Kind::Unreachable ||
           (kind == Kind::HttpError && status >= 500);
}

std::string PlayResolution::Reason() const {
    // The step's name ends each failure message, e.g. " at its play page".
    const std::string at = std::string(" at its ") + step;
    switch (kind) {
        case Kind::Found:
            return {};
        case Kind::NoPlayPage:
            return "the service names no play page for it";
        case Kind::NoAddress:
            return "no audio address on its play page";
        case Kind::Busy:
            return "the service is busy (HTTP " + std::to_string(status) + ")" + at;
        case Kind::Unreachable:
            return "no answer" + at + ": " + error;
        case Kind::HttpError:
            return "HTTP " + std::to_string(status) + at;
    }
    return {};
}

PlayResolution ResolvePlay(HttpClient& http, const Text& workId) {
    using Kind = PlayResolution::Kind;
    const HttpResponse playUrl = http.Fetch(service::PlayUrlAddress(workId));
    // Each answer passes through Failure first, so the body of a non-success is never parsed.
    if (auto failed = Failure(playUrl, "play-url")) {
        return *failed;
    }
    PlayResolution resolution;
    const Text playPageAddress = PlayPageAddressOf(playUrl.body);
    if (playPageAddress.empty() || !service::IsServiceAddress(playPageAddress)) {
        resolution.kind = Kind::NoPlayPage;
        return resolution;
    }
    const HttpResponse playPage = http.Fetch(playPageAddress);
    if (auto failed = Failure(playPage, "play page")) {
        return *failed;
    }
    resolution.address = MediaAddressOf(charset::Utf8ToGb18030(playPage.body));
    // The address survives only with Found; otherwise it is cleared and `page` stays empty.
    resolution.kind = IsWebAddress(resolution.address) ? Kind::Found : Kind::NoAddress;
    if (resolution.kind == Kind::Found) {
        resolution.page = playPageAddress;
    } else {
        resolution.address.clear();
    }
    return resolution;
}

}  // namespace brelloq
