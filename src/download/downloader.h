#pragma once

// Saving a singer's audio recordings: one resolution and one download per audio row,
// several at a time, each written as NAME.mp3.part and given its name only once the part
// on the disk is the whole file its answers announced. A complete file is not fetched
// again. A part is held by one saving at a time (another saving of the same file, in this
// process or another, fails at once), and resumed with a range request only when it was
// begun from a file it can name (a strong ETag or a Last-Modified date, sent as If-Range)
// and the server's file is still that one; otherwise it starts afresh. Busy answers (429,
// 503) are waited out when they ask for at most a minute, a broken transfer is resumed,
// each at most three tries. A link where a file would go is never followed.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "download/file_names.h"
#include "download/folder_names.h"
#include "download/held_part.h"
#include "download/name_template.h"
#include "download/part_file.h"
#include "download/progress_view.h"
#include "service/http_client.h"
#include "service/play_address.h"
#include "songlist/records.h"

namespace brelloq::download {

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
        // The run's threads below the calling process's other threads (RunInTheBackground),
        // for a saving beside a window.
        bool background = false;
        // How files are named; {singer} and the tags take `singer` (UTF-8, may be empty).
        NameTemplate names = {};
        std::string singer = {};
        // Each file gets a tag (tags.h) before it takes its name.
        bool tags = false;
    };

    Downloader(CurlHttpClient& http, Options options, ProgressView& view);

    // Saves every audio row, each row's name and work id from one record of the song list
    // (records.h); returns one report per row, in the rows' order. A row not paired with
    // its own work id is never saved: its report says why. Blocks the calling thread until
    // every file is done or stopped.
    std::vector<FileReport> Run(const std::vector<RecordRow>& rows);
    // Saves the audio of the rows `chosen` (indices into `rows`), their files named as a
    // saving of every row names them (names are planned over the whole list). One report
    // per chosen row, in the order given.
    std::vector<FileReport> Run(const std::vector<RecordRow>& rows,
                                const std::vector<std::size_t>& chosen);

    // Any thread: current downloads stop and keep their .part files; nothing new starts.
    void Stop();

    // Set when the folder itself stopped working (full, read-only): the run stopped early.
    std::optional<LocalError> FolderError() const;

  private:
    struct TryEnd;
    struct AnswerTaken;

    // Downloads one row's audio from its resolved address, or reports why none was found.
    // Nothing when the file is whole and handed to `publisher`, which reports it.
    std::optional<FileReport> Save(int slot, std::size_t row, const RecordRow& listed,
                                   const PlayResolution& found, const std::string& fileName,
                                   Publisher& publisher);
    // Takes the part of `file` and tries, up to three times, to make it the whole file,
    // which gets `tags` when there are any.
    std::optional<FileReport> Fetch(int slot, std::size_t row, const std::string& address,
                                    const std::filesystem::path& file, Publisher& publisher,
                                    std::optional<TagFields> tags = std::nullopt);
    // One request for the rest of the part (or the whole file), and what it came to.
    TryEnd TryOnce(int slot, const std::string& address, HeldPart& part);
    TryEnd Judge(const CurlHttpClient::DownloadResult& result, const AnswerTaken& taken,
                 HeldPart& part, std::uint64_t from);
    TryEnd Busy(const CurlHttpClient::DownloadAnswer& answer) const;
    // Asks the server whether a part that came without its length is the whole file.
    TryEnd Confirm(const std::string& address, HeldPart& part, TryEnd whole);
    bool WaitOrStop(std::chrono::milliseconds duration);
    // Notes in the folder's record that `workId` is saved as `fileName`.
    void Record(const std::string& workId, const std::string& fileName);
    void NoteLocalError(const LocalError& error);

    CurlHttpClient& http_;
    Options options_;
    ProgressView& view_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    std::optional<LocalError> folderError_;
};

}  // namespace brelloq::download
