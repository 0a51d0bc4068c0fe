#pragma once

// One pooled transfer of CurlHttpClient: a multi handle driving one easy handle, set up
// with the client's options. The multi handle keeps the connection cache, so connections
// survive from one borrower to the next. The answer's headers are read as they come: the
// status and what a download needs to resume, restart or wait. A flight adds the easy
// handles of several transfers to the multi handle of one of them, its loop. And one
// Fetch as steps, for the client's Fetch and for flights. Used only by the client.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "service/http_client.h"

namespace brelloq {

struct CurlHttpClient::Transfer {
    // A transfer with the client's options (time limits, connect-to mappings, trusted
    // certificates, no redirects of its own); nothing when libcurl cannot make one.
    static std::unique_ptr<Transfer> Make(const Options& options, const std::string& caBundle);
    ~Transfer();

    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* connectTo = nullptr;
    char errorText[CURL_ERROR_SIZE] = {};

    // Where the body goes; false aborts the transfer.
    std::function<bool(const char*, std::size_t)> write;
    // Called when an answer's headers are all in (`answer` then holds them), before its
    // body; false aborts the transfer. Nothing: every answer goes on.
    std::function<bool()> headersEnd;
    bool stoppedByWrite = false;  // write or headersEnd aborted the transfer
    // The latest request went on a connection kept alive from an earlier one, not on one
    // opened for it.
    bool reusedConnection = false;

    // From the headers of the latest answer (a redirect's answer is replaced by the next).
    DownloadAnswer answer;

  private:
    static std::size_t OnData(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
    // False when the transfer is to stop.
    bool ReadHeader(std::string_view line);
};

// One Fetch on a transfer, as steps that a loop drives: each Send adds one request (the
// first, a redirect's or a retry's) to the multi handle of `loop`; the loop runs it and
// tells Ended how it went. The redirects, the retries, the body limit and the time limit
// are those of Fetch. A request that failed on a reused connection without a readable
// answer (the connection broke, or what came was no HTTP answer: a server that sent more
// than it announced leaves the rest where the next answer should begin) is tried once more
// on a new connection, besides the retries of a broken one. The transfer's write goes to
// the exchange while it lives.
class CurlHttpClient::Exchange {
  public:
    Exchange(CurlHttpClient& client, Transfer& transfer, std::string address);
    ~Exchange();
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    Transfer& OnTransfer() const { return transfer_; }
    // Adds the next request to `loop`'s multi handle; false, with the response settled, when
    // the time is up or the request could not be set up.
    bool Send(Transfer& loop);
    // The request sent has ended (`done`, with libcurl's `result`) or was given up (not
    // `done`); its transfer is taken off `loop`'s multi handle. True when another request
    // is to be sent (a redirect, a retry).
    bool Ended(Transfer& loop, bool done, CURLcode result);
    // The response, once Send or Ended returned false.
    HttpResponse Take();

  private:
    CurlHttpClient& client_;
    Transfer& transfer_;
    std::string address_;
    std::chrono::steady_clock::time_point deadline_;
    HttpResponse response_;
    Outcome outcome_ = Outcome::Failed;
    bool overLimit_ = false;
    int redirects_ = 0;
    int retries_ = 0;
    bool freshTried_ = false;  // tried again on a new connection, after a reused one failed
    bool fresh_ = false;       // the next request goes on a new connection
};

}  // namespace brelloq
