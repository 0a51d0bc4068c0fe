#pragma once

// Ctrl-C and termination, taken on a thread of their own, so that a download stops cleanly:
// its transfers are cancelled and its .part files kept. One implementation per platform.

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace brelloq::cli {

class StopSignals {
  public:
    // Made before any other thread starts: from then on Ctrl-C and termination no longer
    // end the process, but reach Watch's callback.
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // `onStop` runs on a thread of its own when Ctrl-C or termination first arrives,
    // `onStopAgain` on the same thread for each one after it.
    void Watch(std::function<void()> onStop, std::function<void()> onStopAgain);

    bool Interrupted() const { return interrupted_; }

  private:
    struct Platform;
    std::unique_ptr<Platform> platform_;
    std::thread watcher_;
    std::atomic<bool> interrupted_{false};
};

}  // namespace brelloq::cli
