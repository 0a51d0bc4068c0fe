#pragma once

// One pooled transfer of CurlHttpClient: a multi handle driving one easy handle, set up
// with the client's options. The multi handle keeps the connection cache, so connections
// survive from one borrower to the next. The answer's headers are read as they come: the
// status and what a download needs to resume, restart or wait. Used only by the client.

#include <atomic>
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

    // From the headers of the latest answer (a redirect's answer is replaced by the next).
    DownloadAnswer answer;

    // Set to end the request on this transfer at once (an abandoned request of a flight);
    // cleared when the transfer is lent again.
    std::atomic<bool> abandoned{false};

  private:
    static std::size_t OnData(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
    // False when the transfer is to stop.
    bool ReadHeader(std::string_view line);
};

}  // namespace brelloq
