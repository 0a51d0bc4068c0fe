/*
 * An HTTP client on libcurl that keeps a pool of transfers, each a multi handle driving one easy
 * handle, so kept-alive connections pass from one request to the next. Borrow hands out an idle
 * transfer or makes a new one, and Return puts it back unless CancelAll has run. CancelAll also
 * wakes every busy poll, so each Drive loop sees the flag. Fetch drives an Exchange through Send,
 * Drive and Ended until no redirect or retry remains, while Download runs Perform (Attach, Drive,
 * Detach) in its own redirect loop and streams to the request's sink. Every address, including
 * each redirect target, must pass Allowed.
 */
#include "service/http_client.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "service/curl_transfer.h"
#include "text/text.h"

namespace brelloq {
namespace {

constexpr int kPollMilliseconds = 1000;  // CancelAll wakes the poll, so this is only a ceiling

void InitCurlOnce() {
    // The static's initialisation runs curl_global_init once, even with concurrent first callers.
    // A failed load shows up later as a handle that could not be made.
    static const CURLcode once = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)once;
}

bool StartsWithFolded(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return a == text::FoldCase(b); });
}

bool HasAllowedScheme(const std::string& address) {
    return StartsWithFolded(address, "http://") || StartsWithFolded(address, "https://");
}

// Broken before a whole response arrived: worth another try.
bool IsBrokenConnection(CURLcode code) {
    switch (code) {
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            return true;
        default:
            return false;
    }
}

// What the next request on a kept-alive connection gets when the connection went bad while
// it was idle, or a server left bytes on it past an answer: the connection breaks, or
// what arrives is not an HTTP answer. Worth one try on a new connection.
bool IsSpoiledConnection(CURLcode code) {
    return IsBrokenConnection(code) || code == CURLE_WEIRD_SERVER_REPLY ||
           code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_BAD_CONTENT_ENCODING;
}

// A 304 or any other 3xx status is not a redirect here, so its answer completes the request.
bool IsRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

CurlHttpClient::CurlHttpClient() : CurlHttpClient(Options{}) {}

CurlHttpClient::CurlHttpClient(Options options) : options_(std::move(options)) {
    // The allowed host is lower-cased once, so Allowed can compare against it directly.
    std::transform(options_.allowedHost.begin(), options_.allowedHost.end(),
                   options_.allowedHost.begin(), text::FoldCase);
    // The files are joined into one bundle, with a newline after each. A file that cannot be
    // opened adds only its newline.
    for (const auto& file : options_.caFiles) {
        std::ifstream in(file, std::ios::binary);
        caBundle_.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        caBundle_ += '\n';
    }
}

CurlHttpClient::~CurlHttpClient() {
    CancelAll();
    // Every request has returned its transfer before the client is destroyed.
}

std::unique_ptr<CurlHttpClient::Transfer> CurlHttpClient::Borrow() {
    std::unique_ptr<Transfer> transfer;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) {
            return nullptr;
        }
        // Idle transfers are reused from the back, most recently returned first.
        if (!idle_.empty()) {
            transfer = std::move(idle_.back());
            idle_.pop_back();
            busy_.push_back(transfer.get());
            return transfer;
        }
    }

    InitCurlOnce();  // at the first request, not before: a window may never make one
    // The transfer is made outside the lock. Cancellation is checked again afterwards, and a
    // transfer made too late is destroyed when the unique_ptr leaves scope.
    transfer = Transfer::Make(options_, caBundle_);
    if (transfer == nullptr) {
        return nullptr;
    }

    std::lock_guard lock(mutex_);
    if (cancelled_) {
        return nullptr;
    }
    busy_.push_back(transfer.get());
    return transfer;
}

void CurlHttpClient::Return(std::unique_ptr<Transfer> transfer) {
    std::lock_guard lock(mutex_);
    // The transfer must have come from Borrow, so it is in busy_. After cancellation it is dropped
    // rather than pooled, which frees its handles.
    busy_.erase(std::find(busy_.begin(), busy_.end(), transfer.get()));
    if (!cancelled_) {
        idle_.push_back(std::move(transfer));
    }
}

void CurlHttpClient::CancelAll() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    for (Transfer* transfer : busy_) {
        // Drive checks the flag after each poll. The wakeup makes that happen promptly instead of
        // after the poll's ceiling.
        curl_multi_wakeup(transfer->multi);
    }
    // Idle transfers are destroyed here; busy ones are destroyed by Return.
    idle_.clear();
}

bool CurlHttpClient::Allowed(const std::string& address, std::string& error) const {
    if (!HasAllowedScheme(address)) {
        error = "not an http or https address";
        return false;
    }
    if (!options_.allowedHost.empty() && !IsAddressOnHost(address, options_.allowedHost)) {
        error = "not an address on " + options_.allowedHost;
        return false;
    }
    return true;
}

CurlHttpClient::Outcome CurlHttpClient::Perform(Transfer& transfer, std::string& address,
                                                std::string& error) {
    if (!Attach(transfer, transfer, address, error)) {
        return Outcome::Failed;
    }
    // Stays at this value when Drive stops without a done message, whether through cancellation or
    // a multi error.
    int result = CURLE_ABORTED_BY_CALLBACK;
    const bool done = Drive(transfer, result);
    return Detach(transfer, transfer, done, result, address, error);
}

bool CurlHttpClient::Attach(Transfer& transfer, Transfer& loop, const std::string& address,
                            std::string& error) {
    // `loop` may be a different transfer when a flight shares one multi handle. Clearing the
    // answer, the stop flag and the error text keeps a previous request's values out of this one.
    transfer.answer = {};
    transfer.stoppedByWrite = false;
    transfer.errorText[0] = '\0';
    curl_easy_setopt(transfer.easy, CURLOPT_URL, address.c_str());
    if (curl_multi_add_handle(loop.multi, transfer.easy) != CURLM_OK) {
        error = "the request could not be set up";
        return false;
    }
    return true;
}

bool CurlHttpClient::Drive(Transfer& transfer, int& result) {
    bool done = false;
    // Each pass performs, drains every message and then polls. The poll happens only while
    // something is still running, for at most kPollMilliseconds or until a wakeup.
    while (!done && !cancelled_) {
        int running = 0;
        if (curl_multi_perform(transfer.multi, &running) != CURLM_OK) {
            break;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(transfer.multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                result = message->data.result;
                done = true;
            }
        }
        if (!done && running > 0) {
            curl_multi_poll(transfer.multi, nullptr, 0, kPollMilliseconds, nullptr);
        }
    }
    return done;
}

CurlHttpClient::Outcome CurlHttpClient::Detach(Transfer& transfer, Transfer& loop, bool done,
                                               int result, std::string& address,
                                               std::string& error) {
    long connects = 0;
    transfer.reusedConnection = false;
    // NUM_CONNECTS counts the connections this request had to open, so 0 means it used a
    // kept-alive one. If the query fails, reusedConnection stays false.
    if (curl_easy_getinfo(transfer.easy, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK) {
        connectionsOpened_ += static_cast<std::uint64_t>(connects);
        transfer.reusedConnection = connects == 0;
    }
    char* next = nullptr;
    // The target is read only for a finished, successful request with a redirect status, before
    // the handle leaves the multi handle. Overwriting `address` in place sends the caller's next
    // request there.
    if (done && result == CURLE_OK && IsRedirect(transfer.answer.status) &&
        curl_easy_getinfo(transfer.easy, CURLINFO_REDIRECT_URL, &next) == CURLE_OK &&
        next != nullptr) {
        address = next;
    }
    curl_multi_remove_handle(loop.multi, transfer.easy);

    // Cancellation wins over any result, even a completed request.
    if (!done || cancelled_) {
        error = "cancelled";
        return Outcome::Failed;
    }
    const auto code = static_cast<CURLcode>(result);
    if (code != CURLE_OK) {
        // libcurl's detailed error text is preferred to the generic text for the code.
        error = transfer.errorText[0] != '\0' ? transfer.errorText : curl_easy_strerror(code);
        return IsBrokenConnection(code) ? Outcome::Broken : Outcome::Failed;
    }
    if (next != nullptr) {
        if (!Allowed(address, error)) {
            error = "redirected to " + address.substr(0, 200) + ", " + error;
            return Outcome::Refused;
        }
        return Outcome::Redirect;
    }
    return Outcome::Complete;
}

HttpResponse CurlHttpClient::Fetch(const std::string& requested) {
    HttpResponse response;
    // A refused address is turned away before any transfer is borrowed, so libcurl is not started
    // for it.
    if (!Allowed(requested, response.error)) {
        return response;
    }
    std::unique_ptr<Transfer> transfer = Borrow();
    if (transfer == nullptr) {
        response.error = "cancelled";
        return response;
    }
    response = FetchOn(*transfer, requested);
    Return(std::move(transfer));
    return response;
}

HttpResponse CurlHttpClient::FetchOn(Transfer& transfer, const std::string& requested) {
    Exchange exchange(*this, transfer, requested);
    // Both Send and Ended return false once the response is settled; Take then builds it either
    // way.
    while (exchange.Send(transfer)) {
        int result = CURLE_ABORTED_BY_CALLBACK;
        const bool done = Drive(transfer, result);
        if (!exchange.Ended(transfer, done, static_cast<CURLcode>(result))) {
            break;
        }
    }
    return exchange.Take();
}

CurlHttpClient::Exchange::Exchange(CurlHttpClient& client, Transfer& transfer, std::string address)
    : client_(client),
      transfer_(transfer),
      address_(std::move(address)),
      deadline_(std::chrono::steady_clock::now() + client.options_.totalTimeout) {
    // The lambda captures `this`, so the destructor clears `write` before the exchange goes away.
    transfer_.write = [this](const char* data, std::size_t size) {
        const std::size_t limit = client_.options_.maxBodyBytes;
        // A chunk that would pass maxBodyBytes aborts the transfer. With a limit of 1000, a
        // 900-byte body and a 200-byte chunk, 1100 exceeds 1000 and the transfer stops; reaching
        // exactly 1000 is allowed.
        if (response_.body.size() + size > limit) {
            overLimit_ = true;
            return false;
        }
        if (response_.body.empty() && transfer_.answer.contentLength) {
            // The whole body's room at once, rather than a copy each time it doubles.
            response_.body.reserve(std::min<std::uint64_t>(*transfer_.answer.contentLength, limit));
        }
        response_.body.append(data, size);
        return true;
    };
}

CurlHttpClient::Exchange::~Exchange() {
    transfer_.write = nullptr;
}

bool CurlHttpClient::Exchange::Send(Transfer& loop) {
    // Each request gets only the time left. With a 30 s total and 12 s spent, the next request
    // gets 18000 ms.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline_ - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
        // The integer division rounds down, so a 1500 ms total reads "1 s".
        response_.error = "no answer within " +
                          std::to_string(client_.options_.totalTimeout.count() / 1000) + " s";
        outcome_ = Outcome::Failed;
        return false;
    }
    curl_easy_setopt(transfer_.easy, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    curl_easy_setopt(transfer_.easy, CURLOPT_FRESH_CONNECT, fresh_ ? 1L : 0L);
    // A redirect or retry starts the body over, dropping any part from the previous request.
    response_.body.clear();
    overLimit_ = false;
    if (!client_.Attach(transfer_, loop, address_, response_.error)) {
        outcome_ = Outcome::Failed;
        return false;
    }
    return true;
}

bool CurlHttpClient::Exchange::Ended(Transfer& loop, bool done, CURLcode result) {
    // Detach may rewrite address_ to the redirect target.
    outcome_ = client_.Detach(transfer_, loop, done, result, address_, response_.error);
    fresh_ = false;  // a redirect goes wherever libcurl finds a connection
    if (outcome_ == Outcome::Redirect) {
        // Up to maxRedirects redirects are followed. With 5, the sixth ends with "too many
        // redirects".
        if (++redirects_ > client_.options_.maxRedirects) {
            response_.error = "too many redirects";
            outcome_ = Outcome::Refused;
            return false;
        }
        return true;
    }
    // An over-limit body ends as a write error, not a break, so it is never retried.
    if (!done || client_.cancelled_ || overLimit_) {
        return false;
    }
    // A kept-alive connection that gave no readable answer: the next try goes on a new
    // connection. A broken connection is tried again within the retries and no more; an
    // answer that was no HTTP answer gets that one try more.
    const bool spoiled = transfer_.reusedConnection && IsSpoiledConnection(result) && !freshTried_;
    // Once the retries are spent, a broken request is final, even when its connection was reused.
    if (outcome_ == Outcome::Broken) {
        if (retries_ >= client_.options_.retries) {
            return false;
        }
        ++retries_;
    }
    // A reused connection that gave no readable answer earns one new-connection try per exchange.
    // For example, a weird server reply on a reused connection gives Failed but spoiled, so one
    // more request goes out fresh; a second such reply ends the exchange.
    fresh_ = spoiled;
    freshTried_ = freshTried_ || fresh_;
    return outcome_ == Outcome::Broken || fresh_;
}

HttpResponse CurlHttpClient::Exchange::Take() {
    // The timeout and fresh-connect options are reset so the pooled transfer carries neither to
    // its next borrower.
    curl_easy_setopt(transfer_.easy, CURLOPT_TIMEOUT_MS, 0L);
    curl_easy_setopt(transfer_.easy, CURLOPT_FRESH_CONNECT, 0L);
    if (overLimit_) {
        response_.error =
            "an answer over " + std::to_string(client_.options_.maxBodyBytes) + " bytes";
    }
    // The status and retryAfter come from the last answer whatever the outcome, but only a
    // Complete outcome keeps the body.
    response_.status = transfer_.answer.status;
    response_.retryAfter = transfer_.answer.retryAfter;
    response_.complete = outcome_ == Outcome::Complete;
    if (!response_.complete) {
        response_.body.clear();
    }
    return std::move(response_);
}

// Downloads stream into the request's sink through Perform, so there is no total deadline, body
// limit or retry here, unlike Fetch.
CurlHttpClient::DownloadResult CurlHttpClient::Download(const DownloadRequest& request) {
    DownloadResult result;
    if (!Allowed(request.address, result.error)) {
        return result;
    }
    std::unique_ptr<Transfer> transfer = Borrow();
    if (transfer == nullptr) {
        result.error = "cancelled";
        return result;
    }
    Transfer& t = *transfer;
    // Only a 200 or 206 answer is the file. Other answers never reach `begin`, and their bodies
    // are accepted and dropped.
    auto isTheFile = [&t] { return t.answer.status == 200 || t.answer.status == 206; };
    t.headersEnd = [&t, &request, isTheFile] {
        return !isTheFile() || !request.begin || request.begin(t.answer);
    };
    t.write = [&request, isTheFile](const char* data, std::size_t size) {
        // An error page or a redirect's page is not part of the file.
        return !isTheFile() || request.write(std::string_view(data, size));
    };
    const std::string range = std::to_string(request.from) + "-";
    // A resume from byte 1000 asks for "1000-". With `from` at 0 the range is cleared, so a range
    // set by an earlier borrower does not apply.
    curl_easy_setopt(t.easy, CURLOPT_RANGE, request.from > 0 ? range.c_str() : nullptr);
    curl_slist* headers = nullptr;
    // If-Range is sent only with a range, and only when the value holds no CR or LF that would
    // start another header line.
    if (request.from > 0 && !request.ifRange.empty() &&
        request.ifRange.find_first_of("\r\n") == std::string::npos) {
        headers = curl_slist_append(headers, ("If-Range: " + request.ifRange).c_str());
    }
    curl_easy_setopt(t.easy, CURLOPT_HTTPHEADER, headers);

    std::string address = request.address;
    Outcome outcome = Outcome::Failed;
    for (int redirects = 0;; ++redirects) {
        outcome = Perform(t, address, result.error);
        if (outcome != Outcome::Redirect) {
            break;
        }
        // `redirects` counts the redirects already followed, so this limit matches Exchange's:
        // with 5, the sixth redirect is refused.
        if (redirects == options_.maxRedirects) {
            result.error = "too many redirects";
            outcome = Outcome::Refused;
            break;
        }
    }
    // Both options are cleared before the list is freed, because libcurl keeps the list's pointer.
    // Clearing them also means the next borrower starts without them.
    curl_easy_setopt(t.easy, CURLOPT_RANGE, nullptr);
    curl_easy_setopt(t.easy, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    result.complete = outcome == Outcome::Complete;
    result.refused = outcome == Outcome::Refused;
    // Covers both `begin` and `write` refusing, since both set stoppedByWrite.
    result.stoppedBySink = t.stoppedByWrite;
    result.answer = t.answer;
    // The lambdas hold references to `request` and `t`, so they are cleared before the transfer
    // returns to the pool.
    t.write = nullptr;
    t.headersEnd = nullptr;
    Return(std::move(transfer));
    return result;
}

}  // namespace brelloq
