/*
 * Resolves play addresses for the rows on a small pool of threads, in row order, while Take hands
 * them to the downloads. The shared state under mutex_ is next_, taken_ and stopping_. changed_
 * wakes resolvers when taken_ grows and wakes takers when an address lands or stopping begins. A
 * resolver makes its HTTP requests with the lock released, so several rows can be in flight at
 * once.
 */
#include "download/address_queue.h"

#include <algorithm>

#include "service/play_address.h"

namespace brelloq::download {

AddressQueue::AddressQueue(HttpClient& http, std::vector<std::optional<Text>> workIds,
                           std::size_t ahead, int threads, Waits waits)
    : http_(http),
      workIds_(std::move(workIds)),
      ahead_(std::max<std::size_t>(ahead, 1)),
      waits_(waits),
      addresses_(workIds_.size()) {
    // There is at least one thread, even when threads is 0 or negative.
    for (int i = 0; i < std::max(threads, 1); ++i) {
        threads_.emplace_back([this] { Resolve(); });
    }
}

AddressQueue::~AddressQueue() {
    Stop();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

void AddressQueue::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
}

std::optional<PlayResolution> AddressQueue::Take(std::size_t row) {
    std::unique_lock lock(mutex_);
    // taken_ only grows: with ahead_ 3, taking row 5 sets taken_ to 6, and resolvers may then
    // start rows up to 8.
    taken_ = std::max(taken_, row + 1);
    changed_.notify_all();  // resolvers may go further ahead now
    changed_.wait(lock, [&] { return stopping_ || addresses_[row].has_value(); });
    // Stopping woke this taker before the row had an address.
    if (!addresses_[row]) {
        return std::nullopt;
    }
    // The resolution is moved out, so each row can be taken only once.
    return std::move(*addresses_[row]);
}

void AddressQueue::Resolve() {
    std::unique_lock lock(mutex_);
    while (true) {
        // Rows that need no address are passed over; the others wait their turn.
        while (next_ < workIds_.size() && !workIds_[next_]) {
            ++next_;
        }
        changed_.wait(
            lock, [&] { return stopping_ || next_ >= workIds_.size() || next_ < taken_ + ahead_; });
        if (stopping_ || next_ >= workIds_.size()) {
            return;
        }
        const std::size_t row = next_++;
        // Another resolver's next_++ can leave next_ on a row without a work id, after this
        // thread's skipping loop ran and before it woke.
        if (!workIds_[row]) {
            continue;
        }
        lock.unlock();
        std::optional<PlayResolution> resolution = ResolveRow(*workIds_[row]);
        lock.lock();
        // ResolveRow gives nothing only once stopping_ is set, so the other resolvers end too.
        if (!resolution) {
            return;  // stopped
        }
        addresses_[row] = std::move(*resolution);
        changed_.notify_all();
    }
}

std::optional<PlayResolution> AddressQueue::ResolveRow(const Text& workId) {
    constexpr int kTries = 3;
    std::chrono::milliseconds backOff = waits_.backOff;
    for (int attempt = 1;; ++attempt) {
        PlayResolution resolution = ResolvePlay(http_, workId);
        if (!resolution.Transient() || attempt == kTries) {
            return resolution;
        }
        if (resolution.retryAfter && *resolution.retryAfter > waits_.longestWait) {
            return resolution;  // longer than any saving waits: its report says so
        }
        const std::chrono::milliseconds wait =
            resolution.retryAfter ? std::chrono::milliseconds(*resolution.retryAfter) : backOff;
        // With the default 1000 ms, the waits are 1000 ms after the first try and 2000 ms after
        // the second.
        backOff *= 2;
        std::unique_lock lock(mutex_);
        // The predicate makes wait_for return true as soon as stopping_ is set, so Stop cuts a
        // retry wait short.
        if (changed_.wait_for(lock, wait, [this] { return stopping_; })) {
            return std::nullopt;
        }
    }
}

}  // namespace brelloq::download
