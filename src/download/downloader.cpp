/*
 * Saves the chosen rows of a list into the folder. Between 1 and 8 job threads each take the next
 * row from a shared atomic counter. An AddressQueue resolves audio addresses ahead of them, and a
 * Publisher takes each whole part and reports it through Run's callback. Fetch holds the row's
 * part file and calls TryOnce up to three times, acting on each TryEnd: publish it, try again,
 * wait, or give up. Stop sets stopping_, wakes WaitOrStop and cancels every transfer, and a
 * folder-wide local error, once noted, fails every later row untried.
 */
#include "download/downloader.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "download/address_queue.h"
#include "download/background.h"
#include "download/download_try.h"
#include "download/part_info.h"
#include "download/publisher.h"
#include "service/http_headers.h"
#include "service/service_addresses.h"
#include "text/charset.h"

namespace brelloq::download {

namespace {

// Tries per file in Fetch. A Wait on the last try ends the file instead of waiting again.
constexpr int kTries = 3;
constexpr int kMaxJobs = 8;

// The report for a file whose name is taken: saved already, or something in the way.
// Nothing when the name is free.
std::optional<FileReport> AlreadyThere(const std::filesystem::path& file) {
    // This starts as a bare failure, and each case that finds something fills in its outcome or
    // detail.
    FileReport report{file.filename().string(), Outcome::Failed, {}, 0};
    std::string lookError;
    switch (KindOf(file, lookError)) {
        case EntryKind::Missing:
            return std::nullopt;
        case EntryKind::File: {
            report.outcome = Outcome::AlreadySaved;
            std::error_code ignored;
            // The error_code overload keeps a failing size read from throwing; the outcome stays
            // AlreadySaved either way.
            report.bytes = std::filesystem::file_size(file, ignored);
            return report;
        }
        case EntryKind::Link:
            report.detail = "a symbolic link is in the way; it was left alone";
            report.why = Why::InTheWay;
            return report;
        case EntryKind::Other:
            report.why = Why::InTheWay;
            report.detail = lookError.empty() ? "something that is not a file is in the way"
                                              : "cannot look at the file: " + lookError;
            return report;
    }
    // Reached only if KindOf returns a value outside the four cases handled above.
    return report;
}

}  // namespace

Downloader::Downloader(CurlHttpClient& http, Options options, ProgressView& view)
    : http_(http), options_(std::move(options)), view_(view) {
    // A count of 0 or less becomes 1, and 20 becomes kMaxJobs, 8.
    options_.jobs = std::clamp(options_.jobs, 1, kMaxJobs);
}

void Downloader::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    // Cancelling the client ends the transfers under way, so each running TryOnce returns and
    // Judge sees stopping_ first.
    http_.CancelAll();
}

std::optional<LocalError> Downloader::FolderError() const {
    std::lock_guard lock(mutex_);
    return folderError_;
}

void Downloader::NoteLocalError(const LocalError& error) {
    // Only an error that concerns the whole folder is kept. The first such error wins, and later
    // ones are dropped.
    if (!error.wholeFolder) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (!folderError_) {
        folderError_ = error;
    }
}

bool Downloader::WaitOrStop(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    // This is true when the whole duration passed, and false as soon as stopping_ is set, or if it
    // already was.
    return !stopped_.wait_for(lock, duration, [this] { return stopping_.load(); });
}

std::vector<FileReport> Downloader::Run(const std::vector<RecordRow>& rows) {
    // Every row is chosen, in list order, so k and i coincide.
    std::vector<std::size_t> every(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        every[i] = i;
    }
    return Run(rows, every);
}

std::vector<FileReport> Downloader::Run(const std::vector<RecordRow>& rows,
                                        const std::vector<std::size_t>& chosen) {
    if (options_.background) {
        RunInTheBackground();  // before the threads below start, which inherit it on Linux
    }
    // Names are planned for every row of the list, not only the chosen ones, so names is indexed
    // by i rather than k.
    const FolderNames planned =
        NameRowsInFolder(rows, options_.names, options_.singer, options_.folder.Path());
    const std::vector<std::string>& names = planned.names;

    // Only audio rows whose file is not there yet need an address; they are resolved
    // ahead of the downloads, as many rows ahead as there are jobs. From here on, k counts
    // the chosen rows and i = chosen[k] is a row of the list.
    std::vector<std::optional<Text>> workIds(chosen.size());
    std::vector<EntryKind> kinds(chosen.size(), EntryKind::Missing);
    for (std::size_t k = 0; k < chosen.size(); ++k) {
        const std::size_t i = chosen[k];
        std::string ignored;
        const bool audio = rows[i].paired && !rows[i].video;
        // Rows that are not audio stay Missing here; the paired and video checks in work handle
        // them before kinds[k] is looked at.
        kinds[k] = audio ? KindOf(options_.folder / names[i], ignored) : EntryKind::Missing;
        if (audio && kinds[k] == EntryKind::Missing) {
            workIds[k] = rows[i].workId;
        }
    }
    // Rows are resolved as many ahead as there are jobs, on at most four threads. With jobs 8,
    // four threads may run up to 8 rows past the last one taken.
    AddressQueue addresses(http_, std::move(workIds), static_cast<std::size_t>(options_.jobs),
                           std::min(options_.jobs, 4),
                           {.backOff = options_.backOff, .longestWait = options_.longestWait});

    std::vector<FileReport> reports(chosen.size());
    // For rows handed to the publisher, this callback alone fills reports[k], and it records only
    // files that came out Saved.
    Publisher publisher([&](std::size_t k, const FileReport& report, const LocalError* error) {
        if (error != nullptr) {
            NoteLocalError(*error);
        }
        reports[k] = report;
        if (report.outcome == Outcome::Saved) {
            Record(Utf8(rows[chosen[k]].workId), names[chosen[k]]);
        }
        view_.Finished(kNoSlot, report);
    });
    std::atomic<std::size_t> next{0};
    auto work = [&](int slot) {
        // next++ is an atomic fetch-and-add, so each k goes to exactly one job, and a job ends
        // once the counter passes the last chosen row.
        for (std::size_t k = next++; k < chosen.size(); k = next++) {
            const std::size_t i = chosen[k];
            if (!rows[i].paired) {
                reports[k] = {names[i], Outcome::Failed, "not saved: " + rows[i].unpaired, 0,
                              Why::Unpaired};
            } else if (rows[i].video) {
                reports[k] = {Utf8(rows[i].name), Outcome::Video, {}, 0};
            } else if (stopping_) {
                reports[k] = {names[i], Outcome::NotStarted, {}, 0};
            } else if (const auto folder = FolderError()) {
                reports[k] = {
                    names[i], Outcome::Failed, "not tried: " + folder->message, 0, Why::NotTried,
                    0,        folder->cause};
            } else if (kinds[k] != EntryKind::Missing) {
                // No address is passed: the name was taken when the rows were planned, so Fetch's
                // first AlreadyThere check reports what is there.
                reports[k] = *Fetch(slot, k, {}, options_.folder / names[i], publisher);
                const std::string workId = Utf8(rows[i].workId);
                if (reports[k].outcome == Outcome::AlreadySaved && planned.Unrecorded(workId, i)) {
                    Record(workId, names[i]);  // saved before the folder had a record
                }
            } else if (const std::optional<PlayResolution> found = addresses.Take(k)) {
                const std::optional<FileReport> report =
                    Save(slot, k, rows[i], *found, names[i], publisher);
                // The slot is cleared whether the try came to a report or to the publisher.
                view_.Idle(slot);
                if (!report) {
                    continue;  // whole: the publisher names it and reports it
                }
                reports[k] = *report;
            } else {
                reports[k] = {names[i], Outcome::NotStarted, {}, 0};  // stopped meanwhile
            }
            view_.Finished(slot, reports[k]);
        }
    };
    std::vector<std::thread> jobs;
    // Slot 0 is the calling thread itself, so jobs 1 starts no extra thread.
    for (int slot = 1; slot < options_.jobs; ++slot) {
        jobs.emplace_back([&, slot] {
            if (options_.background) {
                // Threads on Windows do not inherit the lowered priority, so each job lowers its
                // own.
                RunInTheBackground();
            }
            work(slot);
        });
    }
    work(0);
    for (auto& job : jobs) {
        job.join();
    }
    // Stopping the queue after the jobs end wakes its resolvers, and rows resolved ahead but never
    // taken are dropped.
    addresses.Stop();
    // Drain comes last, because rows passed to the publisher get their reports only through its
    // callback.
    publisher.Drain();
    return reports;
}

void Downloader::Record(const std::string& workId, const std::string& fileName) {
    LocalError ignored;  // a line lost is found again by the file's name and tag
    FolderRecord::Append(options_.folder.Path(), workId, fileName, ignored);
}

std::optional<FileReport> Downloader::Save(int slot, std::size_t row, const RecordRow& listed,
                                           const PlayResolution& found, const std::string& fileName,
                                           Publisher& publisher) {
    // A resolution that found no address becomes the row's report. Busy, HttpError and Unreachable
    // keep their own Why, and every other kind counts as NoAudioAddress.
    if (found.kind != PlayResolution::Kind::Found) {
        using Kind = PlayResolution::Kind;
        FileReport report{fileName, Outcome::Failed, found.Reason(), 0};
        report.why = found.kind == Kind::Busy          ? Why::Busy
                     : found.kind == Kind::HttpError   ? Why::HttpError
                     : found.kind == Kind::Unreachable ? Why::NoAnswer
                                                       : Why::NoAudioAddress;
        report.status = found.status;
        // While stopping, the row is reported NotStarted, whatever the resolution said.
        if (stopping_) {
            report.outcome = Outcome::NotStarted;  // no part was made for it
        }
        return report;
    }
    const Text& address = found.address;
    // The address is checked before any request is made to it.
    if (!service::IsServiceAddress(address)) {
        return FileReport{fileName, Outcome::Failed, "the audio address is not on the service", 0,
                          Why::NotOnService};
    }
    std::optional<TagFields> tags;
    // Tags are built only when asked for: title and work id come from the list row, and the page
    // comes from the resolution.
    if (options_.tags) {
        tags = TagFields{.title = Utf8(listed.name),
                         .singer = options_.singer,
                         .workId = Utf8(listed.workId),
                         .page = Utf8(found.page)};
    }
    view_.Started(slot, fileName);
    return Fetch(slot, row, Utf8(address), options_.folder / fileName, publisher, std::move(tags));
}

std::optional<FileReport> Downloader::Fetch(int slot, std::size_t row, const std::string& address,
                                            const std::filesystem::path& file, Publisher& publisher,
                                            std::optional<TagFields> tags) {
    // This is checked before taking the part, so a file that is already saved makes no part file.
    if (std::optional<FileReport> there = AlreadyThere(file)) {
        return there;
    }
    FileReport report{file.filename().string(), Outcome::Failed, {}, 0};
    LocalError local;
    std::optional<HeldPart> part = HeldPart::Take(file, local);
    if (!part) {
        // A part held by another saving is reported as in use and leaves folderError_ alone.
        if (local.inUse) {
            report.detail = "another saving into this folder is writing it now";
            report.why = Why::InUse;
            return report;
        }
        NoteLocalError(local);
        report.detail = "cannot write " + file.filename().string() + ".part: " + local.message;
        report.why = Why::Local;
        report.cause = local.cause;
        return report;
    }
    if (std::optional<FileReport> there = AlreadyThere(file)) {
        return there;  // the saving that held the part before gave it its name meanwhile
    }

    // backOff belongs to this file and doubles after every Wait, even one that used the server's
    // Retry-After instead.
    std::chrono::milliseconds backOff = options_.backOff;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        TryEnd end = TryOnce(slot, address, *part);
        // Each try overwrites these fields, so a file that fails after retries is reported with
        // its last try's cause.
        report.detail = end.reason;
        report.why = end.why;
        report.status = end.status;
        report.cause = end.cause;
        switch (end.kind) {
            case TryEnd::Kind::Whole:
                report.bytes = end.wholeSize;
                // The part moves into the publisher. Returning nothing tells Run not to report
                // this row itself.
                publisher.Publish({.row = row,
                                   .part = std::move(*part),
                                   .wholeSize = end.wholeSize,
                                   .modified = ParseHttpDate(end.lastModified),
                                   .report = report,
                                   .tags = std::move(tags)});
                return std::nullopt;
            case TryEnd::Kind::Again:
                continue;
            case TryEnd::Kind::Wait: {
                // There is no wait after the last try: the busy answer stands as the failure.
                if (attempt == kTries) {
                    return report;
                }
                const auto wait =
                    end.retryAfter
                        ? std::chrono::duration_cast<std::chrono::milliseconds>(*end.retryAfter)
                        : backOff;
                backOff *= 2;
                view_.Waiting(slot, end.reason + ", trying again in " +
                                        std::to_string((wait.count() + 999) / 1000) + " s");
                // A Stop during the wait ends the file as Interrupted, with the bytes the part
                // holds.
                if (!WaitOrStop(wait)) {
                    report.outcome = Outcome::Interrupted;
                    report.bytes = part->Size();
                    return report;
                }
                continue;
            }
            case TryEnd::Kind::Stopped:
                report.outcome = Outcome::Interrupted;
                report.bytes = part->Size();
                return report;
            case TryEnd::Kind::Fail:
            case TryEnd::Kind::LocalFailure:
                return report;
        }
    }
    // Reached when every try ended with Again: the outcome stays Failed, with the last try's
    // reason as its detail.
    return report;
}

}  // namespace brelloq::download
