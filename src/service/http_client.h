#pragma once

// HTTP GET, as the program needs it: the body of a complete response, or nothing.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brelloq {

using Bytes = std::string;

class HttpClient {
  public:
    virtual ~HttpClient() = default;

    // GETs an http or https address and returns the body of the complete response,
    // whatever its status code. Returns empty bytes when no complete response arrived:
    // refused, unknown host, TLS verification failed, timed out, connection broken,
    // cancelled, a body over the size limit, or an address that is not http(s).
    // Safe to call from any number of threads at once; blocks the calling thread.
    virtual Bytes Get(const std::string& address) = 0;
};

// The client on libcurl.
//
// Requests made one after another, from one thread or several, reuse kept-alive
// connections: each request borrows a transfer handle from a pool, and a handle keeps
// its connections open for the next borrower. Concurrent requests use separate handles.
// A request whose connection broke before the whole response arrived (reset, empty
// reply, partial body) is tried again, up to `retries` more times; a complete response
// is never retried. CancelAll() makes every outstanding request return at once and every
// later one fail immediately; it is how the program shuts down without waiting for a
// peer that sends nothing.
class CurlHttpClient final : public HttpClient {
  public:
    struct Options {
        // libcurl "connect-to" mappings, HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT.
        std::vector<std::string> connectTo;
        // Certificates (PEM) to trust in place of the built-in bundle; the system's
        // certificate folder stays trusted.
        std::vector<std::filesystem::path> caFiles;
        std::chrono::milliseconds connectTimeout{10'000};
        // A transfer that moves under one byte per second for this long is abandoned.
        std::chrono::seconds stallTimeout{15};
        std::size_t maxBodyBytes = 16 * 1024 * 1024;
        int maxRedirects = 5;
        int retries = 2;
    };

    CurlHttpClient();
    explicit CurlHttpClient(Options options);
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    Bytes Get(const std::string& address) override;

    // A transfer for saving a file: the body goes to a sink as it arrives, with no size
    // limit, and the caller learns the status and the headers it needs to resume, restart
    // or wait. Nothing is retried here.
    struct DownloadRequest {
        std::string address;
        std::uint64_t from = 0;  // > 0: ask for the bytes from this offset on (a Range request)
        // Called once before the first byte of a 200 or 206 answer's body, with the status,
        // a 206's first byte and the whole file's size where the answer tells it; false
        // stops the transfer.
        std::function<bool(long status, std::optional<std::uint64_t> rangeStart,
                           std::optional<std::uint64_t> totalSize)>
            begin;
        // Receives the body of a 200 or 206 answer piece by piece; false stops the transfer.
        // Other answers' bodies are dropped.
        std::function<bool(std::string_view)> write;
    };
    struct DownloadResult {
        bool complete = false;  // a whole answer arrived and the sink took all of it
        long status = 0;        // of the last answer, after redirects; 0 without an answer
        std::optional<std::uint64_t> rangeStart;  // a 206's first byte
        std::optional<std::uint64_t> totalSize;   // Content-Range's total, or a 200's length
        std::optional<std::chrono::seconds> retryAfter;
    };
    DownloadResult Download(const DownloadRequest& request);

    // Aborts every outstanding request and fails every later one. Any thread; returns at
    // once. The aborted requests return within a few milliseconds.
    void CancelAll();
    bool Cancelled() const { return cancelled_.load(); }

    // Connections opened so far (not reused ones), over all requests.
    std::uint64_t ConnectionsOpened() const { return connectionsOpened_.load(); }

  private:
    struct Transfer;
    enum class Outcome { Complete, Broken, Failed };

    std::unique_ptr<Transfer> Borrow();
    void Return(std::unique_ptr<Transfer> transfer);
    Outcome Perform(Transfer& transfer, const std::string& address);

    Options options_;
    std::string caBundle_;  // the caFiles' contents, handed to libcurl as a blob
    std::atomic<bool> cancelled_{false};
    std::atomic<std::uint64_t> connectionsOpened_{0};
    std::mutex mutex_;
    std::vector<std::unique_ptr<Transfer>> idle_;
    std::vector<Transfer*> busy_;
};

// True for an http or https address whose host is `host` or one of its subdomains, as
// libcurl itself would parse it.
bool IsAddressOnHost(const std::string& address, const std::string& host);

}  // namespace brelloq
