#pragma once

// Worker threads. Each routine runs on a thread of its own; the starter does not wait for
// it. The group counts its live workers so that shutdown can stop them before the state
// they use is released.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace brelloq {

class Workers {
  public:
    Workers();
    ~Workers() { StopAndWait(); }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Runs `routine` on a new thread. Returns false, and runs nothing, once stopping has
    // begun or when no thread can be started.
    bool Start(std::function<void()> routine);

    // From now on Start() refuses; then waits until every running worker has returned.
    // The caller makes the workers return soon (cancel their requests, interrupt waits).
    void StopAndWait();

    bool Stopping() const;

    // Waits until no worker is running (new ones may start afterwards); false when `limit`
    // passed first. For tests and benchmarks, which wait for their work to finish.
    bool WaitUntilIdle(std::chrono::milliseconds limit);

  private:
    // Shared with every worker thread, so that the last one's unlock never touches a mutex
    // the group has already destroyed: the waiter may wake and return while the worker is
    // still inside its unlock, and not every threads library makes that safe.
    struct Count {
        std::mutex mutex;
        std::condition_variable allDone;
        int running = 0;
        bool stopping = false;
    };
    std::shared_ptr<Count> count_;
};

}  // namespace brelloq
