#include "download/downloader.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "download/address_queue.h"
#include "download/background.h"
#include "download/part_info.h"
#include "download/publisher.h"
#include "service/http_headers.h"
#include "service/service_addresses.h"
#include "text/charset.h"

namespace brelloq::download {

// How one request for a file ended, and so what comes next.
struct Downloader::TryEnd {
    enum class Kind {
        Whole,         // the part holds the whole file: it is published
        Again,         // tried again, from the part as it now is
        Wait,          // the server is busy: tried again after a wait
        Fail,          // trying again cannot help
        Stopped,       // the run is stopping
        LocalFailure,  // the part cannot be written: neither can any other file here
    };
    Kind kind;
    std::string reason;                              // why it is not whole (English)
    std::uint64_t wholeSize = 0;                     // Whole: the whole file's size
    std::string lastModified;                        // Whole: the date the file takes
    std::optional<std::chrono::seconds> retryAfter;  // Wait: what the server asked for

    static TryEnd Whole(std::uint64_t size, std::string lastModified) {
        return {Kind::Whole, {}, size, std::move(lastModified), std::nullopt};
    }
    static TryEnd Wait(std::string reason, std::optional<std::chrono::seconds> asked) {
        return {Kind::Wait, std::move(reason), 0, {}, asked};
    }
    static TryEnd Because(Kind kind, std::string reason = {}) {
        return {kind, std::move(reason), 0, {}, std::nullopt};
    }
};

// What was done with an answer as it came, recorded once and judged when it is over.
struct Downloader::AnswerTaken {
    bool misfit = false;  // a 206 that is not the rest of the part: refused, nothing appended
    std::optional<LocalError> local;  // the part could not be written
    std::uint64_t bodyBytes = 0;      // of this answer, appended to the part
};

namespace {

constexpr int kTries = 3;
constexpr int kMaxJobs = 8;

std::string HttpStatusText(long status) {
    return "HTTP " + std::to_string(status);
}

// The report for a file whose name is taken: saved already, or something in the way.
// Nothing when the name is free.
std::optional<FileReport> AlreadyThere(const std::filesystem::path& file) {
    FileReport report{file.filename().string(), Outcome::Failed, {}, 0};
    std::string lookError;
    switch (KindOf(file, lookError)) {
        case EntryKind::Missing:
            return std::nullopt;
        case EntryKind::File: {
            report.outcome = Outcome::AlreadySaved;
            std::error_code ignored;
            report.bytes = std::filesystem::file_size(file, ignored);
            return report;
        }
        case EntryKind::Link:
            report.detail = "a symbolic link is in the way; it was left alone";
            return report;
        case EntryKind::Other:
            report.detail = lookError.empty() ? "something that is not a file is in the way"
                                              : "cannot look at the file: " + lookError;
            return report;
    }
    return report;
}

}  // namespace

Downloader::Downloader(CurlHttpClient& http, Options options, ProgressView& view)
    : http_(http), options_(std::move(options)), view_(view) {
    options_.jobs = std::clamp(options_.jobs, 1, kMaxJobs);
}

void Downloader::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    http_.CancelAll();
}

std::optional<LocalError> Downloader::FolderError() const {
    std::lock_guard lock(mutex_);
    return folderError_;
}

void Downloader::NoteLocalError(const LocalError& error) {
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
    return !stopped_.wait_for(lock, duration, [this] { return stopping_.load(); });
}

std::vector<FileReport> Downloader::Run(const std::vector<Recording>& rows) {
    std::vector<std::size_t> every(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        every[i] = i;
    }
    return Run(rows, every);
}

std::vector<FileReport> Downloader::Run(const std::vector<Recording>& rows,
                                        const std::vector<std::size_t>& chosen) {
    if (options_.background) {
        RunInTheBackground();  // before the threads below start, which inherit it on Linux
    }
    std::vector<NamedRow> named;
    for (const Recording& row : rows) {
        named.push_back({Utf8(row.name), Utf8(row.workId)});
    }
    const std::vector<std::string> names = PlanFileNames(named);

    // Only audio rows whose file is not there yet need an address; they are resolved
    // ahead of the downloads, as many rows ahead as there are jobs. From here on, k counts
    // the chosen rows and i = chosen[k] is a row of the list.
    std::vector<std::optional<Text>> workIds(chosen.size());
    std::vector<EntryKind> kinds(chosen.size(), EntryKind::Missing);
    for (std::size_t k = 0; k < chosen.size(); ++k) {
        const std::size_t i = chosen[k];
        std::string ignored;
        kinds[k] = rows[i].video ? EntryKind::Missing : KindOf(options_.folder / names[i], ignored);
        if (!rows[i].video && kinds[k] == EntryKind::Missing) {
            workIds[k] = rows[i].workId;
        }
    }
    AddressQueue addresses(http_, std::move(workIds), static_cast<std::size_t>(options_.jobs),
                           std::min(options_.jobs, 4));

    std::vector<FileReport> reports(chosen.size());
    Publisher publisher([&](std::size_t k, const FileReport& report, const LocalError* error) {
        if (error != nullptr) {
            NoteLocalError(*error);
        }
        reports[k] = report;
        view_.Finished(kNoSlot, report);
    });
    std::atomic<std::size_t> next{0};
    auto work = [&](int slot) {
        for (std::size_t k = next++; k < chosen.size(); k = next++) {
            const std::size_t i = chosen[k];
            if (rows[i].video) {
                reports[k] = {named[i].name, Outcome::Video, {}, 0};
            } else if (stopping_) {
                reports[k] = {names[i], Outcome::Interrupted, {}, 0};
            } else if (const auto folder = FolderError()) {
                reports[k] = {names[i], Outcome::Failed, "not tried: " + folder->message, 0};
            } else if (kinds[k] != EntryKind::Missing) {
                reports[k] = *Fetch(slot, k, {}, options_.folder / names[i], publisher);
            } else if (const std::optional<Text> address = addresses.Take(k)) {
                const std::optional<FileReport> report =
                    Save(slot, k, *address, names[i], publisher);
                view_.Idle(slot);
                if (!report) {
                    continue;  // whole: the publisher names it and reports it
                }
                reports[k] = *report;
            } else {
                reports[k] = {names[i], Outcome::Interrupted, {}, 0};
            }
            view_.Finished(slot, reports[k]);
        }
    };
    std::vector<std::thread> jobs;
    for (int slot = 1; slot < options_.jobs; ++slot) {
        jobs.emplace_back([&, slot] {
            if (options_.background) {
                RunInTheBackground();
            }
            work(slot);
        });
    }
    work(0);
    for (auto& job : jobs) {
        job.join();
    }
    addresses.Stop();
    publisher.Drain();
    return reports;
}

std::optional<FileReport> Downloader::Save(int slot, std::size_t row, const Text& address,
                                           const std::string& fileName, Publisher& publisher) {
    if (address.empty()) {
        FileReport report{fileName, Outcome::Failed, "no audio address found", 0};
        if (stopping_) {
            report.outcome = Outcome::Interrupted;
        }
        return report;
    }
    if (!service::IsServiceAddress(address)) {
        return FileReport{fileName, Outcome::Failed, "the audio address is not on the service", 0};
    }
    view_.Started(slot, fileName);
    return Fetch(slot, row, Utf8(address), options_.folder / fileName, publisher);
}

std::optional<FileReport> Downloader::Fetch(int slot, std::size_t row, const std::string& address,
                                            const std::filesystem::path& file,
                                            Publisher& publisher) {
    if (std::optional<FileReport> there = AlreadyThere(file)) {
        return there;
    }
    FileReport report{file.filename().string(), Outcome::Failed, {}, 0};
    LocalError local;
    std::optional<HeldPart> part = HeldPart::Take(file, local);
    if (!part) {
        if (local.inUse) {
            report.detail = "another saving into this folder is writing it now";
            return report;
        }
        NoteLocalError(local);
        report.detail = "cannot write " + file.filename().string() + ".part: " + local.message;
        return report;
    }
    if (std::optional<FileReport> there = AlreadyThere(file)) {
        return there;  // the saving that held the part before gave it its name meanwhile
    }

    std::chrono::milliseconds backOff = options_.backOff;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        TryEnd end = TryOnce(slot, address, *part);
        report.detail = end.reason;
        switch (end.kind) {
            case TryEnd::Kind::Whole:
                report.bytes = end.wholeSize;
                publisher.Publish({.row = row,
                                   .part = std::move(*part),
                                   .wholeSize = end.wholeSize,
                                   .modified = ParseHttpDate(end.lastModified),
                                   .report = report});
                return std::nullopt;
            case TryEnd::Kind::Again:
                continue;
            case TryEnd::Kind::Wait: {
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
                if (!WaitOrStop(wait)) {
                    report.outcome = Outcome::Interrupted;
                    return report;
                }
                continue;
            }
            case TryEnd::Kind::Stopped:
                report.outcome = Outcome::Interrupted;
                return report;
            case TryEnd::Kind::Fail:
            case TryEnd::Kind::LocalFailure:
                return report;
        }
    }
    return report;
}

Downloader::TryEnd Downloader::TryOnce(int slot, const std::string& address, HeldPart& part) {
    const std::uint64_t from = part.ResumableFrom();
    std::optional<PartInfo> fresh;  // a 200's file: the part restarts with its first byte
    std::optional<std::uint64_t> whole;
    AnswerTaken taken;

    CurlHttpClient::DownloadRequest request;
    request.address = address;
    request.from = from;
    request.ifRange = from > 0 ? part.Info().Validator() : std::string();
    request.begin = [&](const CurlHttpClient::DownloadAnswer& answer) {
        if (answer.status == 206) {
            taken.misfit = from == 0 || !FitsThePart(answer, from, part.Info());
            whole = answer.rangeTotal;
            return !taken.misfit;
        }
        fresh = PartInfo{answer.etag, answer.lastModified, answer.contentLength};
        whole = answer.contentLength;
        return true;
    };
    request.write = [&](std::string_view data) {
        LocalError local;
        if (fresh && !part.Restart(*std::exchange(fresh, std::nullopt), local)) {
            taken.local = local;
            return false;
        }
        if (!part.Append(data, local)) {
            taken.local = local;
            return false;
        }
        taken.bodyBytes += data.size();
        view_.Advanced(slot, part.Size(), whole);
        return true;
    };
    return Judge(http_.Download(request), taken, part, from);
}

Downloader::TryEnd Downloader::Judge(const CurlHttpClient::DownloadResult& result,
                                     const AnswerTaken& taken, HeldPart& part, std::uint64_t from) {
    using Kind = TryEnd::Kind;
    const CurlHttpClient::DownloadAnswer& answer = result.answer;
    if (stopping_) {
        return TryEnd::Because(Kind::Stopped);
    }
    if (taken.local) {
        NoteLocalError(*taken.local);  // trying again cannot mend a full disk
        return TryEnd::Because(
            Kind::LocalFailure,
            "cannot write " + part.PartPath().filename().string() + ": " + taken.local->message);
    }
    if (taken.misfit) {
        part.Drop();
        return TryEnd::Because(Kind::Again,
                               "the server sent a range that does not continue the part");
    }
    if (result.refused) {
        // The client's own reason (a redirect off the service, too many): asking again
        // meets the same.
        return TryEnd::Because(Kind::Fail, result.error);
    }
    if (!result.complete) {
        const bool theFile = answer.status == 200 || answer.status == 206;
        return TryEnd::Because(
            Kind::Again, (theFile ? "the transfer broke off: " : "no answer: ") + result.error);
    }
    switch (answer.status) {
        case 200:
        case 206:
            break;
        case 416:
            // Nothing from the part's end on: the part is the whole file, or it is wrong.
            if (from > 0 && answer.rangeTotal && part.Info().total == answer.rangeTotal &&
                part.Size() == *answer.rangeTotal) {
                return TryEnd::Whole(*answer.rangeTotal, part.Info().lastModified);
            }
            part.Drop();
            return TryEnd::Because(Kind::Again, "the server refused the range");
        case 429:
        case 503:
            return Busy(answer);
        default:  // the server's answer is the reason
            return TryEnd::Because(Kind::Fail, HttpStatusText(answer.status));
    }

    // A whole answer with the file's bytes: the part must now be the whole file. A 200
    // without a length ended where its framing said: what came is the whole file.
    const std::uint64_t wholeSize =
        answer.status == 206 ? *answer.rangeTotal : answer.contentLength.value_or(taken.bodyBytes);
    if (answer.status == 200 && wholeSize == 0) {
        return TryEnd::Because(Kind::Again, "the server sent an empty file");
    }
    LocalError local;
    const std::optional<std::uint64_t> onDisk = part.SizeOnDisk(local);
    if (!onDisk) {
        return TryEnd::Because(
            Kind::LocalFailure,
            "cannot look at " + part.PartPath().filename().string() + ": " + local.message);
    }
    if (*onDisk != wholeSize) {
        return TryEnd::Because(Kind::Again, "the answer ended with " + std::to_string(*onDisk) +
                                                " of " + std::to_string(wholeSize) +
                                                " bytes in the part");
    }
    // A resumed file keeps the date it was begun with, unless the rest names another.
    return TryEnd::Whole(
        wholeSize, answer.lastModified.empty() ? part.Info().lastModified : answer.lastModified);
}

Downloader::TryEnd Downloader::Busy(const CurlHttpClient::DownloadAnswer& answer) const {
    const std::string busy = "busy (" + HttpStatusText(answer.status) + ")";
    const auto& asked = answer.retryAfter;
    if (asked && *asked > options_.longestWait) {
        return TryEnd::Because(TryEnd::Kind::Fail,
                               busy + ": the server asked to wait " + answer.retryAfterText +
                                   " s, longer than " +
                                   std::to_string(options_.longestWait.count()) + " s");
    }
    return TryEnd::Wait(busy, asked);
}

}  // namespace brelloq::download
