#include "service/http_client.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include <curl/curl.h>

#include "text/text.h"

namespace brelloq {
namespace {

constexpr std::string_view kAllowedSchemes = "http,https";
constexpr int kPollMilliseconds = 1000;  // CancelAll wakes the poll, so this is only a ceiling

void InitCurlOnce() {
    static const CURLcode once = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)once;
}

bool HasAllowedScheme(const std::string& address) {
    auto startsWith = [&](std::string_view prefix) {
        return address.size() >= prefix.size() &&
               std::equal(prefix.begin(), prefix.end(), address.begin(),
                          [](char a, char b) { return a == text::FoldCase(b); });
    };
    return startsWith("http://") || startsWith("https://");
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

}  // namespace

// One pooled transfer: a multi handle driving one easy handle. The multi handle keeps
// the connection cache, so connections survive from one borrower to the next.
struct CurlHttpClient::Transfer {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* connectTo = nullptr;
    Bytes body;
    std::size_t maxBodyBytes = 0;
    bool overLimit = false;

    // Where the body goes; false aborts the transfer.
    std::function<bool(const char*, std::size_t)> write;

    // From the headers of the latest answer (a redirect's answer is replaced by the next).
    long status = 0;
    std::optional<std::uint64_t> rangeStart;
    std::optional<std::uint64_t> rangeTotal;
    std::optional<std::uint64_t> contentLength;
    std::optional<std::chrono::seconds> retryAfter;

    ~Transfer() {
        if (multi != nullptr) {
            curl_multi_cleanup(multi);
        }
        if (easy != nullptr) {
            curl_easy_cleanup(easy);
        }
        curl_slist_free_all(connectTo);
    }

    static std::size_t OnData(char* data, std::size_t size, std::size_t count, void* self) {
        auto& transfer = *static_cast<Transfer*>(self);
        const std::size_t bytes = size * count;
        return transfer.write(data, bytes) ? bytes : 0;  // 0 makes libcurl abort
    }

    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
        auto& transfer = *static_cast<Transfer*>(self);
        const std::size_t bytes = size * count;
        transfer.ReadHeader(std::string_view(data, bytes));
        return bytes;
    }

    void ReadHeader(std::string_view line) {
        auto value = [&](std::string_view name) -> std::optional<std::string_view> {
            if (line.size() <= name.size() ||
                !std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
                    return text::FoldCase(a) == text::FoldCase(b);
                })) {
                return std::nullopt;
            }
            std::string_view rest = line.substr(name.size());
            while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) {
                rest.remove_prefix(1);
            }
            while (!rest.empty() &&
                   (rest.back() == '\r' || rest.back() == '\n' || rest.back() == ' ')) {
                rest.remove_suffix(1);
            }
            return rest;
        };
        if (line.starts_with("HTTP/")) {
            status = 0;
            rangeStart.reset();
            rangeTotal.reset();
            contentLength.reset();
            retryAfter.reset();
            const auto space = line.find(' ');
            if (space != std::string_view::npos) {
                status = static_cast<long>(Number(line.substr(space + 1)).value_or(0));
            }
        } else if (const auto range = value("content-range:")) {
            // "bytes FIRST-LAST/TOTAL" or "bytes */TOTAL"
            const auto slash = range->rfind('/');
            if (slash != std::string_view::npos) {
                rangeTotal = Number(range->substr(slash + 1));
            }
            if (range->starts_with("bytes ") && range->size() > 6 && (*range)[6] != '*') {
                rangeStart = Number(range->substr(6));
            }
        } else if (const auto length = value("content-length:")) {
            contentLength = Number(*length);
        } else if (const auto wait = value("retry-after:")) {
            if (const auto seconds =
                    Number(*wait)) {  // an HTTP date is left to the caller's back-off
                retryAfter = std::chrono::seconds(static_cast<long long>(*seconds));
            }
        }
    }

    // The decimal number a text begins with, or nothing.
    static std::optional<std::uint64_t> Number(std::string_view text) {
        std::uint64_t number = 0;
        std::size_t digits = 0;
        for (char c : text) {
            if (c < '0' || c > '9' || digits == 19) {
                break;
            }
            number = number * 10 + static_cast<std::uint64_t>(c - '0');
            ++digits;
        }
        return digits == 0 ? std::nullopt : std::optional(number);
    }
};

CurlHttpClient::CurlHttpClient() : CurlHttpClient(Options{}) {}

CurlHttpClient::CurlHttpClient(Options options) : options_(std::move(options)) {
    InitCurlOnce();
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
        if (!idle_.empty()) {
            transfer = std::move(idle_.back());
            idle_.pop_back();
            busy_.push_back(transfer.get());
            return transfer;
        }
    }

    transfer = std::make_unique<Transfer>();
    transfer->multi = curl_multi_init();
    transfer->easy = curl_easy_init();
    if (transfer->multi == nullptr || transfer->easy == nullptr) {
        return nullptr;
    }
    CURL* easy = transfer->easy;
    transfer->maxBodyBytes = options_.maxBodyBytes;
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kAllowedSchemes.data());
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedSchemes.data());
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(options_.maxRedirects));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options_.connectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(options_.stallTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::OnData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    for (const auto& mapping : options_.connectTo) {
        transfer->connectTo = curl_slist_append(transfer->connectTo, mapping.c_str());
    }
    if (transfer->connectTo != nullptr) {
        curl_easy_setopt(easy, CURLOPT_CONNECT_TO, transfer->connectTo);
    }
    if (!caBundle_.empty()) {
        curl_blob blob{caBundle_.data(), caBundle_.size(), CURL_BLOB_COPY};
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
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
    busy_.erase(std::find(busy_.begin(), busy_.end(), transfer.get()));
    if (!cancelled_) {
        idle_.push_back(std::move(transfer));
    }
}

void CurlHttpClient::CancelAll() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    for (Transfer* transfer : busy_) {
        curl_multi_wakeup(transfer->multi);
    }
    idle_.clear();
}

CurlHttpClient::Outcome CurlHttpClient::Perform(Transfer& transfer, const std::string& address) {
    transfer.status = 0;
    curl_easy_setopt(transfer.easy, CURLOPT_URL, address.c_str());
    if (curl_multi_add_handle(transfer.multi, transfer.easy) != CURLM_OK) {
        return Outcome::Failed;
    }
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    bool done = false;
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
    long connects = 0;
    if (curl_easy_getinfo(transfer.easy, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK) {
        connectionsOpened_ += static_cast<std::uint64_t>(connects);
    }
    curl_multi_remove_handle(transfer.multi, transfer.easy);

    if (!done || cancelled_) {
        return Outcome::Failed;
    }
    if (result == CURLE_OK) {
        return Outcome::Complete;
    }
    return IsBrokenConnection(result) ? Outcome::Broken : Outcome::Failed;
}

Bytes CurlHttpClient::Get(const std::string& address) {
    if (!HasAllowedScheme(address)) {
        return {};
    }
    std::unique_ptr<Transfer> transfer = Borrow();
    if (transfer == nullptr) {
        return {};
    }
    Transfer& t = *transfer;
    t.write = [&t](const char* data, std::size_t size) {
        if (t.body.size() + size > t.maxBodyBytes) {
            t.overLimit = true;
            return false;
        }
        t.body.append(data, size);
        return true;
    };
    Outcome outcome = Outcome::Failed;
    for (int attempt = 0; attempt <= options_.retries; ++attempt) {
        t.body.clear();
        t.overLimit = false;
        outcome = Perform(t, address);
        if (outcome != Outcome::Broken || t.overLimit) {
            break;
        }
    }
    Bytes body = outcome == Outcome::Complete ? std::move(t.body) : Bytes{};
    t.body = {};
    t.write = nullptr;
    Return(std::move(transfer));
    return body;
}

CurlHttpClient::DownloadResult CurlHttpClient::Download(const DownloadRequest& request) {
    DownloadResult result;
    if (!HasAllowedScheme(request.address)) {
        return result;
    }
    std::unique_ptr<Transfer> transfer = Borrow();
    if (transfer == nullptr) {
        return result;
    }
    Transfer& t = *transfer;
    bool begun = false;
    t.write = [&t, &request, &begun](const char* data, std::size_t size) {
        if (t.status != 200 && t.status != 206) {
            return true;  // an error page: not part of the file
        }
        if (!begun) {
            begun = true;
            const auto total = t.rangeTotal ? t.rangeTotal : t.contentLength;
            if (request.begin && !request.begin(t.status, t.rangeStart, total)) {
                return false;
            }
        }
        return request.write(std::string_view(data, size));
    };
    const std::string range = std::to_string(request.from) + "-";
    curl_easy_setopt(t.easy, CURLOPT_RANGE, request.from > 0 ? range.c_str() : nullptr);
    result.complete = Perform(t, request.address) == Outcome::Complete;
    curl_easy_setopt(t.easy, CURLOPT_RANGE, nullptr);
    result.status = t.status;
    result.rangeStart = t.rangeStart;
    result.totalSize =
        t.rangeTotal ? t.rangeTotal : (t.status == 200 ? t.contentLength : std::nullopt);
    result.retryAfter = t.retryAfter;
    t.write = nullptr;
    Return(std::move(transfer));
    return result;
}

bool IsAddressOnHost(const std::string& address, const std::string& host) {
    if (!HasAllowedScheme(address)) {
        return false;
    }
    CURLU* url = curl_url();
    if (url == nullptr) {
        return false;
    }
    bool onHost = false;
    char* parsedHost = nullptr;
    if (curl_url_set(url, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_HOST, &parsedHost, 0) == CURLUE_OK) {
        std::string name(parsedHost);
        std::transform(name.begin(), name.end(), name.begin(), text::FoldCase);
        onHost = name == host || (name.size() > host.size() && name.ends_with(host) &&
                                  name[name.size() - host.size() - 1] == '.');
        curl_free(parsedHost);
    }
    curl_url_cleanup(url);
    return onHost;
}

}  // namespace brelloq
