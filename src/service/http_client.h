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
#include <utility>
#include <vector>

#include "service/service_addresses.h"

namespace brelloq {

using Bytes = std::string;

// What one GET came to.
struct HttpResponse {
    bool complete = false;  // a whole answer arrived, whatever its status
    long status = 0;        // of the last answer, after redirects; 0 without one
    Bytes body;             // of a complete answer; empty otherwise
    std::string error;      // why no complete answer arrived (English, for messages)
    // What the answer's Retry-After asked for (seconds, or a date counted from now), as
    // DownloadAnswer::retryAfter; nothing when absent or unreadable.
    std::optional<std::chrono::seconds> retryAfter;

    // A complete answer with a 2xx status.
    bool Succeeded() const { return complete && status >= 200 && status < 300; }
};

// GETs in flight together, each one as HttpClient::Fetch makes it. One thread drives a
// flight: it starts requests, takes them as they end, in whatever order, and may abandon
// some. Destroying a flight abandons what is still in flight and waits for it to end.
class HttpFlight {
  public:
    virtual ~HttpFlight() = default;
    // Sends a GET, known by `key` from here on.
    virtual void Start(int key, const std::string& address) = 0;
    // The next request to end, with its key; blocks until one has. Only while InFlight() > 0.
    virtual std::pair<int, HttpResponse> Next() = 0;
    // Gives up the request with `key`: it ends at once if it has not ended, and Next never
    // returns it.
    virtual void Abandon(int key) = 0;
    // Requests started, neither returned by Next nor abandoned.
    virtual int InFlight() const = 0;
};

class HttpClient {
  public:
    virtual ~HttpClient() = default;

    // GETs an http or https address. Safe to call from any number of threads at once;
    // blocks the calling thread until the answer is in or the request has failed.
    virtual HttpResponse Fetch(const std::string& address) = 0;

    // Up to `width` requests at once, on connections kept alive between them.
    virtual std::unique_ptr<HttpFlight> Flight(int width) = 0;

    // The body of the complete response, whatever its status code; empty bytes when no
    // complete response arrived.
    Bytes Get(const std::string& address) {
        HttpResponse response = Fetch(address);
        return response.complete ? std::move(response.body) : Bytes{};
    }
};

// A flight that asks for nothing ahead: each request is made with `http.Fetch` when Next
// asks for it, in the order they were started, so an abandoned one is never sent. A walk
// on it makes exactly the requests of a walk of one request at a time.
std::unique_ptr<HttpFlight> OneAtATime(HttpClient& http);

// The client on libcurl.
//
// Every request, and every redirect it is sent on, goes only to http or https addresses
// on `Options::allowedHost` or its subdomains; anything else fails without a connection
// being made. Redirects are followed by the client itself, each one checked so.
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
        // The host every request must be on (or a subdomain of it).
        std::string allowedHost = std::string(service::kServiceHost);
        std::chrono::milliseconds connectTimeout{10'000};
        // A transfer slower than lowSpeedLimit bytes a second for lowSpeedTime is abandoned,
        // however it trickles.
        std::size_t lowSpeedLimit = 1024;
        std::chrono::seconds lowSpeedTime{15};
        // Fetch() gives up after this long in all, redirects and retries included.
        // Downloads have no total limit, only the low-speed one.
        std::chrono::milliseconds totalTimeout{60'000};
        std::size_t maxBodyBytes = 16 * 1024 * 1024;
        int maxRedirects = 5;
        int retries = 2;
    };

    CurlHttpClient();
    explicit CurlHttpClient(Options options);
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    HttpResponse Fetch(const std::string& address) override;
    std::unique_ptr<HttpFlight> Flight(int width) override;

    // What an answer to a download says about itself, from its headers.
    struct DownloadAnswer {
        long status = 0;
        // Content-Range "bytes FIRST-LAST/TOTAL" (a 206), or "bytes */TOTAL" (a 416); each
        // part nothing when absent or malformed.
        std::optional<std::uint64_t> rangeFirst;
        std::optional<std::uint64_t> rangeLast;
        std::optional<std::uint64_t> rangeTotal;
        std::optional<std::uint64_t> contentLength;
        std::string etag;          // the ETag header as sent, quotes included; or empty
        std::string lastModified;  // the Last-Modified header; or empty
        // Retry-After in seconds (a number, or an HTTP date counted from now), saturated at
        // a billion seconds; nothing when absent or unreadable.
        std::optional<std::chrono::seconds> retryAfter;
        std::string retryAfterText;  // the header as sent, for messages
    };

    // A transfer for saving a file: the body goes to a sink as it arrives, with no size
    // limit, and the caller learns the status and the headers it needs to resume, restart
    // or wait. Nothing is retried here; redirects are followed as for Fetch.
    struct DownloadRequest {
        std::string address;
        std::uint64_t from = 0;  // > 0: ask for the bytes from this offset on (a Range request)
        // With `from`: the validator (ETag or Last-Modified) of the part already held, sent
        // as If-Range, so that a file that has changed comes whole (200) rather than spliced.
        std::string ifRange;
        // Called once a 200 or 206 answer's headers are all in, before any of its body and
        // whether or not a body follows; false stops the transfer.
        std::function<bool(const DownloadAnswer&)> begin;
        // Receives the body of a 200 or 206 answer piece by piece, after `begin`; false stops
        // the transfer. Other answers' bodies are dropped.
        std::function<bool(std::string_view)> write;
    };
    struct DownloadResult {
        bool complete = false;       // a whole answer arrived and the sink took all of it
        bool stoppedBySink = false;  // begin or write returned false
        // The client itself would not go on: a redirect off the allowed host or to another
        // scheme, or too many redirects. Asking again gets the same; `error` says which.
        bool refused = false;
        DownloadAnswer answer;  // of the last answer, after redirects; status 0 without one
        std::string error;      // why no complete answer arrived (the client's words)
    };
    DownloadResult Download(const DownloadRequest& request);

    // Aborts every outstanding request and fails every later one. Any thread; returns at
    // once. The aborted requests return within a few milliseconds.
    void CancelAll();

    // Connections opened so far (not reused ones), over all requests.
    std::uint64_t ConnectionsOpened() const { return connectionsOpened_.load(); }

  private:
    struct Transfer;
    class Exchange;
    class CurlFlight;
    enum class Outcome { Complete, Broken, Failed, Refused, Redirect };

    std::unique_ptr<Transfer> Borrow();
    void Return(std::unique_ptr<Transfer> transfer);
    // Fetch on a borrowed transfer: redirects, retries and the time limit.
    HttpResponse FetchOn(Transfer& transfer, const std::string& address);
    // One exchange with `address` (no redirect followed); on Redirect, `address` becomes
    // the checked next address.
    Outcome Perform(Transfer& transfer, std::string& address, std::string& error);
    // Perform in three steps, so that one loop can drive several transfers: Attach adds the
    // request to the multi handle of `loop` (the transfer itself, or a flight's loop);
    // Drive runs a transfer's own multi handle until its request ends (true, with
    // libcurl's result) or the client is cancelled (false); Detach takes the request off
    // `loop` and says how it went.
    bool Attach(Transfer& transfer, Transfer& loop, const std::string& address, std::string& error);
    bool Drive(Transfer& transfer, int& result);
    Outcome Detach(Transfer& transfer, Transfer& loop, bool done, int result, std::string& address,
                   std::string& error);
    bool Allowed(const std::string& address, std::string& error) const;

    Options options_;
    std::string caBundle_;  // the caFiles' contents, handed to libcurl as a blob
    std::atomic<bool> cancelled_{false};
    std::atomic<std::uint64_t> connectionsOpened_{0};
    std::mutex mutex_;
    std::vector<std::unique_ptr<Transfer>> idle_;
    std::vector<Transfer*> busy_;
};

}  // namespace brelloq
