#pragma once

// Saving a singer's audio recordings: one resolution and one download per audio row,
// several at a time, each written as NAME.mp3.part and renamed when complete and checked.
// A complete file is not fetched again; a .part file is resumed with a range request where
// the server allows it, and only when the server's file is still the one it began (its
// validator and size, kept beside the part in NAME.mp3.part.info); otherwise it starts
// afresh. Busy answers (429, 503) are waited out when they ask for at most a minute, a
// broken transfer is resumed, each at most three tries. A link where a file would go is
// never followed.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/file_names.h"
#include "cli/part_file.h"
#include "service/http_client.h"

namespace brelloq::cli {

struct Row {
    std::string name;    // UTF-8
    std::string workId;  // UTF-8
    bool video = false;
};

enum class Outcome { Saved, AlreadySaved, Video, Failed, Interrupted };

struct FileReport {
    std::string file;  // the file's name (or the song's name for a video)
    Outcome outcome = Outcome::Failed;
    std::string detail;  // why it failed
    std::uint64_t bytes = 0;
};

// What a downloader tells whoever shows progress. Called from several threads at once.
// A slot is one of the downloads that run at a time.
class ProgressView {
  public:
    virtual ~ProgressView() = default;
    virtual void Started(int slot, const std::string& file) = 0;
    virtual void Advanced(int slot, std::uint64_t bytes, std::uint64_t total) = 0;
    // The slot waits before trying again; `why` says for what and how long.
    virtual void Waiting(int slot, const std::string& why) = 0;
    // The slot's transfer is over; its file's outcome follows with Finished.
    virtual void Idle(int slot) = 0;
    // A file's outcome. `slot` is kNoSlot for a file finished off the slots (a whole file
    // taking its name while the slot goes on).
    virtual void Finished(int slot, const FileReport& report) = 0;
};

inline constexpr int kNoSlot = -1;

class Publisher;

class Downloader {
  public:
    struct Options {
        SaveFolder folder = std::filesystem::path(".");
        int jobs = 3;  // downloads at a time, 1 to 8
        // The first wait before retrying a busy answer that names no Retry-After; doubles.
        std::chrono::milliseconds backOff{1000};
        // A busy answer asking for a longer wait fails its file at once.
        std::chrono::seconds longestWait{60};
    };

    Downloader(CurlHttpClient& http, Options options, ProgressView& view);

    // Saves every audio row; returns one report per row, in the rows' order.
    std::vector<FileReport> Run(const std::vector<Row>& rows);

    // Any thread: current downloads stop and keep their .part files; nothing new starts.
    void Stop();

    // Set when the folder itself stopped working (full, read-only): the run stopped early.
    std::optional<LocalError> FolderError() const;

  private:
    // Downloads one row's audio from its resolved address (empty: none found). Nothing when
    // the file is whole and handed to `publisher`, which reports it.
    std::optional<FileReport> Save(int slot, std::size_t row, const Text& address,
                                   const std::string& fileName, Publisher& publisher);
    std::optional<FileReport> Fetch(int slot, std::size_t row, const std::string& address,
                                    const std::filesystem::path& file, Publisher& publisher);
    bool WaitOrStop(std::chrono::milliseconds duration);
    void NoteLocalError(const LocalError& error);

    CurlHttpClient& http_;
    Options options_;
    ProgressView& view_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    std::optional<LocalError> folderError_;
};

}  // namespace brelloq::cli
