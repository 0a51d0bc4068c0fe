/*
 * Saves the audio rows on up to eight threads, each taking the next row from a shared counter,
 * resolving its play address and downloading into a .part file that is renamed once complete. Stop
 * sets stopping_, wakes any back-off wait and cancels transfers through the HTTP client. Each
 * stage checks stopping_ and then reports the file as Interrupted. Progress goes to the
 * ProgressView from whichever thread runs the slot.
 */
#include "cli/downloader.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>

#include "service/play_address.h"
#include "text/charset.h"

namespace brelloq::cli {
namespace {

constexpr int kTries = 3;
constexpr int kMaxJobs = 8;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Zero for a missing or unreadable file, so an absent .part file makes a download start from byte
// 0.
std::uint64_t SizeOf(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    return error ? 0 : size;
}

}  // namespace

Downloader::Downloader(CurlHttpClient& http, Options options, ProgressView& view)
    : http_(http), options_(std::move(options)), view_(view) {
    // Counts below 1 become 1 and counts above kMaxJobs become 8; for example, 20 runs eight
    // slots.
    options_.jobs = std::clamp(options_.jobs, 1, kMaxJobs);
}

void Downloader::Stop() {
    {
        // The flag is set under the mutex so that a WaitOrStop between checking it and sleeping
        // cannot miss the notification.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    // Transfers in flight are cancelled after sleepers are woken, so slots that are waiting and
    // slots that are downloading both come out.
    http_.CancelAll();
}

bool Downloader::WaitOrStop(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    // True when the whole duration passed without Stop. False as soon as Stop is called, or at
    // once if it already was.
    return !stopped_.wait_for(lock, duration, [this] { return stopping_.load(); });
}

std::vector<FileReport> Downloader::Run(const std::vector<Row>& rows) {
    std::vector<NamedRow> named;
    for (const Row& row : rows) {
        named.push_back({row.name, row.workId});
    }
    // Stems are planned over all rows together, so rows that share a name get work id suffixes
    // whatever their order.
    const std::vector<FileStem> stems = PlanFileStems(named);

    std::vector<FileReport> reports(rows.size());
    std::atomic<std::size_t> next{0};
    auto work = [&](int slot) {
        // Each thread claims the next unclaimed index, so every row is handled once and reports[i]
        // has a single writer.
        for (std::size_t i = next++; i < rows.size(); i = next++) {
            if (rows[i].video) {
                reports[i] = {rows[i].name, Outcome::Video, {}, 0};
            } else if (stopping_) {
                reports[i] = {FileNameOf(stems[i], ".mp3"), Outcome::Interrupted, {}, 0};
            } else {
                reports[i] = Save(slot, rows[i], stems[i]);
            }
            view_.Finished(slot, reports[i]);
        }
    };
    std::vector<std::thread> jobs;
    // Slot 0 is the calling thread, so jobs = 3 starts two extra threads.
    for (int slot = 1; slot < options_.jobs; ++slot) {
        jobs.emplace_back(work, slot);
    }
    work(0);
    for (auto& job : jobs) {
        job.join();
    }
    return reports;
}

FileReport Downloader::Save(int slot, const Row& row, const FileStem& stem) {
    const Text address = ResolvePlayAddress(http_, Gb(row.workId));
    if (address.empty()) {
        FileReport report{FileNameOf(stem, ".mp3"), Outcome::Failed, "no audio address found", 0};
        // While stopping, an empty address counts as Interrupted rather than Failed.
        if (stopping_) {
            report.outcome = Outcome::Interrupted;
        }
        return report;
    }
    const std::string media = Utf8(address);
    // The extension follows the media address; for example, a path ending in a.m4a?x=1 gives .m4a.
    const std::filesystem::path file = options_.folder / FileNameOf(stem, ExtensionOf(media));
    view_.Started(slot, file.filename().string());
    return Fetch(slot, media, file);
}

FileReport Downloader::Fetch(int slot, const std::string& address,
                             const std::filesystem::path& file) {
    FileReport report{file.filename().string(), Outcome::Failed, {}, 0};
    std::error_code error;
    // An existing regular file counts as already saved and is not fetched again.
    if (std::filesystem::is_regular_file(file, error)) {
        report.outcome = Outcome::AlreadySaved;
        report.bytes = SizeOf(file);
        return report;
    }
    std::filesystem::path part = file;
    part += ".part";

    std::chrono::milliseconds backOff = options_.backOff;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        // The part size is read again on each attempt, so a try that wrote bytes before breaking
        // off is resumed from where it ended.
        std::uint64_t have = SizeOf(part);
        File out;
        std::uint64_t written = have;
        std::uint64_t total = 0;
        CurlHttpClient::DownloadRequest request;
        request.address = address;
        request.from = have;
        request.begin = [&](long status, std::optional<std::uint64_t> rangeStart,
                            std::optional<std::uint64_t> size) {
            // A 206 from where the part ends goes on; anything else starts afresh.
            const bool resumes = status == 206 && rangeStart == have;
            // For example, with 5000 bytes in the part the request asks from 5000. A 206 starting
            // at 5000 appends to the part; a 200, or a range from anywhere else, truncates it and
            // counts from 0.
            written = resumes ? have : 0;
            total = size.value_or(0);
            out.reset(std::fopen(part.c_str(), resumes ? "ab" : "wb"));
            // The callback's result tells the client whether the part file could be opened.
            return out != nullptr;
        };
        request.write = [&](std::string_view data) {
            // A short write, as on a full disk, returns false to the client.
            if (std::fwrite(data.data(), 1, data.size(), out.get()) != data.size()) {
                return false;
            }
            written += data.size();
            view_.Advanced(slot, written, total);
            return true;
        };
        const CurlHttpClient::DownloadResult result = http_.Download(request);
        // Flushing before the close lets a buffered write error mark the attempt as incomplete; an
        // attempt that opened no file counts as flushed.
        const bool flushed = out == nullptr || std::fflush(out.get()) == 0;
        out.reset();

        // A stopped transfer keeps its part file for a later run.
        if (stopping_) {
            report.outcome = Outcome::Interrupted;
            return report;
        }
        if (result.status == 416) {
            // Nothing from that offset: the part is the whole file, or wrong.
            if (result.totalSize && SizeOf(part) == *result.totalSize) {
                std::filesystem::rename(part, file, error);
                report.outcome = error ? Outcome::Failed : Outcome::Saved;
                report.bytes = SizeOf(file);
                return report;
            }
            // A part of any other size is deleted, and the next attempt begins from byte 0.
            std::filesystem::remove(part, error);
            report.detail = "the server refused the range";
            continue;
        }
        if (result.status == 429 || result.status == 503) {
            report.detail = "busy (HTTP " + std::to_string(result.status) + ")";
            // Retry-After takes precedence over the back-off. With the default 1000 ms, the
            // attempts wait 1000 ms and then 2000 ms; the third busy answer ends the loop without
            // a wait and reports Failed.
            const auto wait =
                result.retryAfter
                    ? std::chrono::duration_cast<std::chrono::milliseconds>(*result.retryAfter)
                    : backOff;
            backOff *= 2;
            // There is no wait after the last attempt; a Stop during a wait reports Interrupted.
            if (attempt < kTries && !WaitOrStop(wait)) {
                report.outcome = Outcome::Interrupted;
                return report;
            }
            continue;
        }
        if (result.status != 200 && result.status != 206) {
            // Status 0 means no HTTP answer came back, and it is retried.
            report.detail =
                result.status == 0 ? "no answer" : "HTTP " + std::to_string(result.status);
            if (result.status != 0) {
                return report;  // a real answer that is not the file: trying again will not help
            }
            continue;
        }
        const std::uint64_t size = SizeOf(part);
        // The file counts as saved only when the client reports the transfer complete, the flush
        // succeeded, and the part's size matches the announced total if one came.
        if (result.complete && flushed && (!result.totalSize || size == *result.totalSize)) {
            std::filesystem::rename(part, file, error);
            if (error) {
                report.detail = "cannot rename: " + error.message();
                return report;
            }
            report.outcome = Outcome::Saved;
            report.bytes = size;
            return report;
        }
        report.detail = "the transfer broke off";  // the part stays; the next try resumes it
    }
    // After three failed tries, the report carries the detail set by the last of them.
    return report;
}

}  // namespace brelloq::cli
