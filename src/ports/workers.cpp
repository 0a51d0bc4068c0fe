#include "ports/workers.h"

#include <system_error>
#include <thread>

namespace brelloq {

bool Workers::Start(std::function<void()> routine) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return false;
        }
        ++running_;
    }
    try {
        std::thread([this, routine = std::move(routine)] {
            routine();
            std::lock_guard lock(mutex_);
            if (--running_ == 0) {
                allDone_.notify_all();
            }
        }).detach();
        return true;
    } catch (const std::system_error&) {
        std::lock_guard lock(mutex_);
        if (--running_ == 0) {
            allDone_.notify_all();
        }
        return false;
    }
}

void Workers::StopAndWait() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    allDone_.wait(lock, [this] { return running_ == 0; });
}

bool Workers::WaitUntilIdle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return allDone_.wait_for(lock, limit, [this] { return running_ == 0; });
}

bool Workers::Stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

}  // namespace brelloq
