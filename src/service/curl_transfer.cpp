/*
 * Sets up a pooled transfer's multi and easy handles with the client's options, and reads each
 * answer's headers into `answer` as libcurl delivers them. Make points libcurl's body and header
 * callbacks at the Transfer itself: OnData forwards bytes to `write`, and OnHeader passes each
 * line to ReadHeader, which calls `headersEnd` at the blank line. When either callback refuses, it
 * sets `stoppedByWrite` and returns 0, which libcurl treats as an abort. A status line resets
 * `answer`, so after a redirect only the last answer's headers remain.
 */
#include "service/curl_transfer.h"

#include <ctime>

#include "service/http_headers.h"
#include "text/text.h"

namespace brelloq {
namespace {

// Given to both the protocol and redirect-protocol options; the view points at a literal, so
// data() is null-terminated as those options need.
constexpr std::string_view kAllowedSchemes = "http,https";

}  // namespace

std::unique_ptr<CurlHttpClient::Transfer> CurlHttpClient::Transfer::Make(
    const Options& options, const std::string& caBundle) {
    auto transfer = std::make_unique<Transfer>();
    transfer->multi = curl_multi_init();
    transfer->easy = curl_easy_init();
    // On failure, the unique_ptr's destructor cleans up whichever of the two handles was made.
    if (transfer->multi == nullptr || transfer->easy == nullptr) {
        return nullptr;
    }
    CURL* easy = transfer->easy;
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // The buffer is a member of the heap-allocated Transfer, so it stays valid for as long as the
    // easy handle. Attach empties it before each request.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorText);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kAllowedSchemes.data());
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedSchemes.data());
    // Redirects are followed by Perform's caller, which checks each address first.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Each value is cast to long because the loader's setopt reads the argument type from the
    // option number, and these options take a long.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(options.lowSpeedLimit));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.lowSpeedTime.count()));
    // A page of about 30 kB arrives in one read rather than two.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 64L * 1024);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::OnData);
    // The Transfer pointer becomes the callbacks' `self`. It stays valid because the Transfer owns
    // the easy handle.
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    // All mappings go into one list that the Transfer owns and frees in its destructor. libcurl
    // keeps only the pointer, so the list must outlive the easy handle. An empty list leaves the
    // option unset.
    for (const auto& mapping : options.connectTo) {
        transfer->connectTo = curl_slist_append(transfer->connectTo, mapping.c_str());
    }
    if (transfer->connectTo != nullptr) {
        curl_easy_setopt(easy, CURLOPT_CONNECT_TO, transfer->connectTo);
    }
    if (!caBundle.empty()) {
        // libcurl copies the blob and never writes to it.
        curl_blob blob{const_cast<char*>(caBundle.data()), caBundle.size(), CURL_BLOB_COPY};
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
    }
#ifdef _WIN32
    // Schannel asks Windows whether a certificate was revoked. A desktop cannot count on
    // reaching the revocation servers (firewalls, portals, a private CA without any), so
    // only a certificate Windows knows to be revoked is refused, as browsers do.
    curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
#endif
    return transfer;
}

CurlHttpClient::Transfer::~Transfer() {
    if (multi != nullptr) {
        curl_multi_cleanup(multi);
    }
    if (easy != nullptr) {
        curl_easy_cleanup(easy);
    }
    // Called without a check, because the loader's version ignores a null list.
    curl_slist_free_all(connectTo);
}

std::size_t CurlHttpClient::Transfer::OnData(char* data, std::size_t size, std::size_t count,
                                             void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    // Any return other than size*count aborts the transfer. For example, size 1 and count 16384
    // forwards 16384 bytes.
    const std::size_t bytes = size * count;
    if (transfer.write(data, bytes)) {
        return bytes;
    }
    transfer.stoppedByWrite = true;
    return 0;  // makes libcurl abort
}

std::size_t CurlHttpClient::Transfer::OnHeader(char* data, std::size_t size, std::size_t count,
                                               void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    // Each header line arrives with its line ending still attached, and so do the status line and
    // the blank line that ends the headers.
    const std::size_t bytes = size * count;
    if (transfer.ReadHeader(std::string_view(data, bytes))) {
        return bytes;
    }
    transfer.stoppedByWrite = true;
    return 0;  // makes libcurl abort
}

bool CurlHttpClient::Transfer::ReadHeader(std::string_view line) {
    auto value = [&](std::string_view name) -> std::optional<std::string_view> {
        // The name includes its colon and is matched case-insensitively. A line that holds only
        // the name, with nothing after it, gives no value.
        if (line.size() <= name.size() ||
            !std::equal(name.begin(), name.end(), line.begin(),
                        [](char a, char b) { return text::FoldCase(a) == text::FoldCase(b); })) {
            return std::nullopt;
        }
        return TrimmedHeaderValue(line.substr(name.size()));
    };
    if (line == "\r\n" || line == "\n") {  // the end of the headers
        // When no headersEnd is set, every answer goes on to its body.
        return !headersEnd || headersEnd();
    }
    if (line.starts_with("HTTP/")) {
        // Every status line starts a fresh answer, including interim and redirect answers. The
        // status is the three characters after the first space, so "HTTP/1.1 206 Partial Content"
        // gives 206; digits that do not parse give 0.
        answer = {};
        const auto space = line.find(' ');
        if (space != std::string_view::npos) {
            answer.status = static_cast<long>(WholeNumber(line.substr(space + 1, 3)).value_or(0));
        }
        // HTTP/2 and later frame the body themselves, so their answers count as delimited at once.
        // HTTP/1.x answers become delimited only through Content-Length or chunked coding below.
        answer.delimited = !line.starts_with("HTTP/1.") && !line.starts_with("HTTP/0.");
    } else if (const auto range = value("content-range:")) {
        const ContentRange parsed = ParseContentRange(*range);
        answer.rangeFirst = parsed.first;
        answer.rangeLast = parsed.last;
        answer.rangeTotal = parsed.total;
    } else if (const auto length = value("content-length:")) {
        answer.contentLength = WholeNumber(*length);
        answer.delimited = answer.delimited || answer.contentLength.has_value();
    } else if (const auto coding = value("transfer-encoding:")) {
        // The codings are folded to lower case so that "Chunked" also matches.
        std::string codings(*coding);
        for (char& c : codings) {
            c = text::FoldCase(c);
        }
        answer.delimited = answer.delimited || codings.find("chunked") != std::string::npos;
    } else if (const auto tag = value("etag:")) {
        // The tag and date are capped at 512 bytes and the Retry-After text at 64, so an overlong
        // header cannot grow the answer without bound.
        answer.etag = std::string(tag->substr(0, 512));
    } else if (const auto date = value("last-modified:")) {
        answer.lastModified = std::string(date->substr(0, 512));
    } else if (const auto wait = value("retry-after:")) {
        answer.retryAfterText = std::string(wait->substr(0, 64));
        // The current wall-clock time is passed in, which lets a Retry-After given as a date
        // become a wait.
        answer.retryAfter = ParseRetryAfter(*wait, static_cast<std::int64_t>(std::time(nullptr)));
    }
    // Other headers are ignored, and the transfer goes on.
    return true;
}

}  // namespace brelloq
