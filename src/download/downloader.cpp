#include "download/downloader.h"

#include <algorithm>
#include <thread>

#include "download/address_queue.h"
#include "download/background.h"
#include "download/part_info.h"
#include "download/publisher.h"
#include "service/http_headers.h"
#include "service/service_addresses.h"
#include "text/charset.h"

namespace brelloq::download {
namespace {

constexpr int kTries = 3;
constexpr int kMaxJobs = 8;
constexpr std::size_t kMaxInfoBytes = 4096;

std::filesystem::path WithSuffix(const std::filesystem::path& file, const char* suffix) {
    std::filesystem::path path = file;
    path += suffix;
    return path;
}

std::string HttpStatusText(long status) {
    return "HTTP " + std::to_string(status);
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
    FileReport report{file.filename().string(), Outcome::Failed, {}, 0};
    std::string lookError;
    switch (KindOf(file, lookError)) {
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
        case EntryKind::Missing:
            break;
    }
    const std::filesystem::path partPath = WithSuffix(file, ".part");
    const std::filesystem::path infoPath = WithSuffix(file, ".part.info");
    // A part that holds nothing is not kept: it would only clutter the folder.
    struct EmptyPartRemover {
        const std::filesystem::path& part;
        const std::filesystem::path& info;
        ~EmptyPartRemover() {
            std::string ignored;
            std::error_code error;
            if (KindOf(part, ignored) == EntryKind::File &&
                std::filesystem::file_size(part, error) == 0 && !error) {
                RemoveEntry(part);
                RemoveEntry(info);
            }
        }
    } remover{partPath, infoPath};

    std::chrono::milliseconds backOff = options_.backOff;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        LocalError local;
        std::optional<PartFile> part = PartFile::Open(partPath, local);
        if (!part) {
            NoteLocalError(local);
            report.detail = "cannot write " + partPath.filename().string() + ": " + local.message;
            return report;
        }
        PartInfo info;
        if (const auto text = ReadSmallFile(infoPath, kMaxInfoBytes)) {
            info = PartInfo::Parse(*text);
        }
        // A part is resumed only when there is something to check the server's answer
        // against; otherwise it starts afresh.
        const std::uint64_t have = info.total ? part->Size() : 0;

        std::uint64_t expected = 0;  // the whole file's size, once an answer tells it
        bool misfit = false;         // a 206 that is not the rest of this part
        bool localFailure = false;
        CurlHttpClient::DownloadRequest request;
        request.address = address;
        request.from = have;
        request.ifRange = info.Validator();
        request.begin = [&](const CurlHttpClient::DownloadAnswer& answer) {
            if (answer.status == 206) {
                if (have == 0 || !FitsThePart(answer, have, info)) {
                    misfit = true;
                    return false;
                }
                expected = *answer.rangeTotal;
                return true;
            }
            // A 200 is the whole file: the part starts afresh, noting what it is part of.
            PartInfo fresh{answer.etag, answer.lastModified, answer.contentLength};
            expected = answer.contentLength.value_or(0);
            if (!part->Truncate(local) || !WriteSmallFile(infoPath, fresh.Serialized(), local)) {
                localFailure = true;
                return false;
            }
            info = std::move(fresh);
            return true;
        };
        request.write = [&](std::string_view data) {
            if (!part->Append(data, local)) {
                localFailure = true;
                return false;
            }
            view_.Advanced(slot, part->Size(), expected);
            return true;
        };
        if (have == 0 && part->Size() > 0 && !part->Truncate(local)) {
            localFailure = true;
        }
        const CurlHttpClient::DownloadResult result =
            localFailure ? CurlHttpClient::DownloadResult{} : http_.Download(request);
        const long status = result.answer.status;

        if (stopping_) {
            report.outcome = Outcome::Interrupted;
            return report;
        }
        if (localFailure) {
            // Trying again cannot mend a full disk or a read-only folder.
            NoteLocalError(local);
            report.detail = "cannot write " + partPath.filename().string() + ": " + local.message;
            return report;
        }
        if (misfit) {
            part.reset();
            RemoveEntry(partPath);
            RemoveEntry(infoPath);
            report.detail = "the server sent a range that does not continue the part";
            continue;
        }
        if (status == 416) {
            // Nothing from that offset: the part is the whole file, or wrong.
            if (have > 0 && result.answer.rangeTotal && info.total &&
                *result.answer.rangeTotal == *info.total && part->Size() == *info.total) {
                expected = *info.total;
            } else {
                part.reset();
                RemoveEntry(partPath);
                RemoveEntry(infoPath);
                report.detail = "the server refused the range";
                continue;
            }
        } else if (status == 429 || status == 503) {
            const std::string busy = "busy (" + HttpStatusText(status) + ")";
            const auto& asked = result.answer.retryAfter;
            if (asked && *asked > options_.longestWait) {
                report.detail = busy + ": the server asked to wait " +
                                result.answer.retryAfterText + " s, longer than " +
                                std::to_string(options_.longestWait.count()) + " s";
                return report;
            }
            report.detail = busy;
            if (attempt == kTries) {
                break;
            }
            const auto wait =
                asked ? std::chrono::duration_cast<std::chrono::milliseconds>(*asked) : backOff;
            backOff *= 2;
            view_.Waiting(slot, busy + ", trying again in " +
                                    std::to_string((wait.count() + 999) / 1000) + " s");
            if (!WaitOrStop(wait)) {
                report.outcome = Outcome::Interrupted;
                return report;
            }
            continue;
        } else if (status != 200 && status != 206) {
            if (status != 0) {
                // A real answer that is not the file: trying again will not help.
                report.detail = HttpStatusText(status);
                return report;
            }
            report.detail = "no answer: " + result.error;
            continue;
        } else if (!result.complete) {
            report.detail = "the transfer broke off: " + result.error;  // the next try resumes
            continue;
        }

        // The whole answer is in: the part must be the whole file before it takes its name.
        if (expected > 0 && part->Size() != expected) {
            report.detail = "the server sent " + std::to_string(part->Size()) + " bytes of " +
                            std::to_string(expected);
            continue;
        }
        report.bytes = part->Size();
        const std::string& lastModified =
            result.answer.lastModified.empty() ? info.lastModified : result.answer.lastModified;
        publisher.Publish({.row = row,
                           .part = std::move(part),
                           .partPath = partPath,
                           .file = file,
                           .infoPath = infoPath,
                           .modified = ParseHttpDate(lastModified),
                           .report = report});
        return std::nullopt;
    }
    return report;
}

}  // namespace brelloq::download
