#include "download/publisher.h"

namespace brelloq::download {

Publisher::Publisher(Done done) : done_(std::move(done)), thread_([this] { Run(); }) {}

Publisher::~Publisher() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void Publisher::Publish(Job job) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
    }
    changed_.notify_all();
}

void Publisher::Drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

// Jobs are taken in batches, all that wait at once: syncing the first file of a batch
// commits the file system's journal for the others too, so the rest sync at little cost.
void Publisher::Run() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return ending_ || !queue_.empty(); });
        if (queue_.empty()) {
            return;  // ending, and nothing left to publish
        }
        std::deque<Job> batch;
        batch.swap(queue_);
        busy_ = true;
        lock.unlock();

        for (Job& job : batch) {
            bool untagged = false;
            const std::optional<HeldPart::Failure> failure = job.part.Publish(
                job.wholeSize, job.modified, job.tags ? &*job.tags : nullptr, &untagged);
            if (failure) {
                job.report.outcome = Outcome::Failed;
                job.report.detail = failure->reason;
                job.report.why = failure->local ? Why::Local : Why::NotWhole;
                job.report.cause = failure->local ? failure->local->cause : LocalCause::Other;
            } else {
                job.report.outcome = Outcome::Saved;
                job.report.untagged = untagged;
            }
            done_(job.row, job.report, failure && failure->local ? &*failure->local : nullptr);
        }

        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

}  // namespace brelloq::download
