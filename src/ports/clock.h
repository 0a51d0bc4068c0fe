#pragma once

// Waits, behind an interface so that tests need not sleep.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace brelloq {

class Clock {
  public:
    virtual ~Clock() = default;
    // Blocks the calling thread for `duration`, or less once the clock is interrupted.
    virtual void Wait(std::chrono::milliseconds duration) = 0;
    // Ends every wait, now and later, at once: the program is shutting down. Any thread.
    virtual void Interrupt() = 0;
};

// The real clock: waits exactly the given time, unless interrupted.
class SteadyClock final : public Clock {
  public:
    void Wait(std::chrono::milliseconds duration) override {
        std::unique_lock lock(mutex_);
        woken_.wait_for(lock, duration, [this] { return interrupted_; });
    }

    void Interrupt() override {
        {
            std::lock_guard lock(mutex_);
            interrupted_ = true;
        }
        woken_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool interrupted_ = false;
};

}  // namespace brelloq
