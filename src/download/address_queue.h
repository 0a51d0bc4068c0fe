#pragma once

// Audio addresses resolved ahead of the downloads that need them: threads of their own
// resolve the rows in order, at most a few rows ahead of the downloads, so that a
// download finds its address waiting instead of making its two small requests after the
// previous file is in. A resolution the service may yet answer (busy, a lost connection, a
// server error) is tried again, three tries in all, after the wait a busy answer asks for
// (at most `longestWait`: a longer one fails at once) or a doubling back-off.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "service/http_client.h"
#include "service/play_address.h"
#include "text/text.h"

namespace brelloq::download {

class AddressQueue {
  public:
    // `workIds` holds one work id per row, or nothing for a row that needs no address.
    // At most `ahead` rows past the last one taken are resolved before they are taken.
    struct Waits {
        std::chrono::milliseconds backOff{1000};  // the first wait without a Retry-After
        std::chrono::seconds longestWait{60};
    };
    AddressQueue(HttpClient& http, std::vector<std::optional<Text>> workIds, std::size_t ahead,
                 int threads, Waits waits);
    // Stops and waits for the resolving threads.
    ~AddressQueue();
    AddressQueue(const AddressQueue&) = delete;
    AddressQueue& operator=(const AddressQueue&) = delete;

    // How row `row`'s resolution came out, its last try, once resolved; nothing once the
    // queue is stopped. Any thread; rows are taken in rising order.
    std::optional<PlayResolution> Take(std::size_t row);

    // Resolves nothing more and wakes every Take. Requests under way end as the client lets
    // them (the caller cancels the client to end them at once).
    void Stop();

  private:
    void Resolve();
    // Resolves one work id, trying again while the service may yet answer; nothing when
    // stopped meanwhile. Called without the lock.
    std::optional<PlayResolution> ResolveRow(const Text& workId);

    HttpClient& http_;
    const std::vector<std::optional<Text>> workIds_;
    const std::size_t ahead_;
    const Waits waits_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<PlayResolution>> addresses_;
    std::size_t next_ = 0;   // the next row to resolve
    std::size_t taken_ = 0;  // one past the last row taken
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace brelloq::download
