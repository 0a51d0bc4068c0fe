#pragma once

// Whole parts become saved files off the downloads' path: each is checked, synced to the
// disk and renamed to its name (HeldPart::Publish), on a thread of its own, while the
// downloads go on. A file takes its name only once its bytes are on the disk and their
// count is the whole file's, so a name is never a promise that a power cut or a lying
// answer could break; and a download never waits for the disk to say so.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "download/downloader.h"
#include "download/held_part.h"
#include "download/part_file.h"

namespace brelloq::download {

class Publisher {
  public:
    struct Job {
        std::size_t row = 0;
        HeldPart part;            // whole by its answers, still held
        std::uint64_t wholeSize;  // the whole file's size, as the answers announced it
        // The server's Last-Modified, seconds since 1970: the file's modification time.
        std::optional<std::int64_t> modified;
        FileReport report;              // Saved when published; Failed with the reason if not
        std::optional<TagFields> tags;  // the tag to write into it, if any
    };
    // Called on the publisher's thread for each job, in order; `error` is set when a local
    // operation failed.
    using Done =
        std::function<void(std::size_t row, const FileReport& report, const LocalError* error)>;

    explicit Publisher(Done done);
    // Publishes what is queued, then ends.
    ~Publisher();
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;

    void Publish(Job job);
    // Waits until every job given so far is done.
    void Drain();

  private:
    void Run();

    Done done_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> queue_;
    bool busy_ = false;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace brelloq::download
