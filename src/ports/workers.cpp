/*
 * Start counts each worker before its thread exists, and each thread takes itself off the count
 * through Finished once its routine returns. StopAndWait and WaitUntilIdle sleep on allDone until
 * the count is zero. Every thread holds the shared Count, so that Count lives on past the group.
 */
#include "ports/workers.h"

#include <system_error>
#include <thread>

namespace brelloq {
namespace {

void Finished(std::mutex& mutex, std::condition_variable& allDone, int& running) {
    std::lock_guard lock(mutex);
    // Only the worker that brings the count to zero wakes the waiters.
    if (--running == 0) {
        allDone.notify_all();
    }
}

}  // namespace

Workers::Workers() : count_(std::make_shared<Count>()) {}

bool Workers::Start(std::function<void()> routine) {
    {
        std::lock_guard lock(count_->mutex);
        if (count_->stopping) {
            return false;
        }
        // The count goes up before the thread is created, so a waiter never sees zero while a
        // started routine is still about to run.
        ++count_->running;
    }
    try {
        std::thread([count = count_, routine = std::move(routine)]() mutable {
            routine();
            routine = nullptr;  // what it holds goes while the group still counts it
            Finished(count->mutex, count->allDone, count->running);
        }).detach();
        return true;
    } catch (const std::system_error&) {
        // std::thread's constructor throws system_error when no thread can be started; the count
        // is taken back so that waiters do not block forever.
        Finished(count_->mutex, count_->allDone, count_->running);
        return false;
    }
}

void Workers::StopAndWait() {
    std::unique_lock lock(count_->mutex);
    // This is set under the same lock as Start's check, so once it is set no later Start can add
    // to the count.
    count_->stopping = true;
    count_->allDone.wait(lock, [this] { return count_->running == 0; });
}

bool Workers::WaitUntilIdle(std::chrono::milliseconds limit) {
    std::unique_lock lock(count_->mutex);
    return count_->allDone.wait_for(lock, limit, [this] { return count_->running == 0; });
}

bool Workers::Stopping() const {
    std::lock_guard lock(count_->mutex);
    return count_->stopping;
}

}  // namespace brelloq
