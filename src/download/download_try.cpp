#include "download/download_try.h"

#include <utility>

#include "download/part_info.h"
#include "service/http_headers.h"

namespace brelloq::download {
namespace {

std::string HttpStatusText(long status) {
    return "HTTP " + std::to_string(status);
}

}  // namespace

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
    TryEnd end = Judge(http_.Download(request), taken, part, from);
    if (end.kind == TryEnd::Kind::Whole && end.unproven) {
        return Confirm(address, part, std::move(end));
    }
    return end;
}

// A body that ended where its connection closed cannot show it was cut. The server is
// asked for the bytes past it: only a 416 whose Content-Range says the file is exactly
// that long ("bytes */N") proves the part whole. Nothing of this answer is written.
Downloader::TryEnd Downloader::Confirm(const std::string& address, HeldPart& part, TryEnd whole) {
    CurlHttpClient::DownloadRequest request;
    request.address = address;
    request.from = part.Size();
    request.ifRange = part.Info().Validator();
    request.begin = [](const CurlHttpClient::DownloadAnswer&) { return false; };
    request.write = [](std::string_view) { return false; };
    const CurlHttpClient::DownloadResult result = http_.Download(request);
    if (stopping_) {
        return TryEnd::Because(TryEnd::Kind::Stopped);
    }
    if (result.answer.status == 416 && result.answer.rangeTotal == part.Size()) {
        whole.unproven = false;
        return whole;
    }
    part.Drop();
    return TryEnd::Because(TryEnd::Kind::Again,
                           "the server sent the file without its length and could not confirm "
                           "it whole");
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
        TryEnd end = TryEnd::Because(
            Kind::LocalFailure,
            "cannot write " + part.PartPath().filename().string() + ": " + taken.local->message,
            Why::Local);
        end.cause = taken.local->cause;
        return end;
    }
    if (taken.misfit) {
        part.Drop();
        return TryEnd::Because(Kind::Again,
                               "the server sent a range that does not continue the part");
    }
    if (result.refused) {
        // The client's own reason (a redirect off the service, too many): asking again
        // meets the same.
        return TryEnd::Because(Kind::Fail, result.error, Why::Refused);
    }
    if (!result.complete) {
        const bool theFile = answer.status == 200 || answer.status == 206;
        return TryEnd::Because(
            Kind::Again, (theFile ? "the transfer broke off: " : "no answer: ") + result.error,
            Why::NoAnswer);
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
            return TryEnd::Because(Kind::Fail, HttpStatusText(answer.status), Why::HttpError)
                .With(answer.status);
    }

    // A whole answer with the file's bytes: the part must now be the whole file. A 200
    // without a length ended where its framing said (chunked, HTTP/2): what came is the
    // whole file. One that ended where its connection closed must still be confirmed.
    const std::uint64_t wholeSize =
        answer.status == 206 ? *answer.rangeTotal : answer.contentLength.value_or(taken.bodyBytes);
    const bool unproven = answer.status == 200 && !answer.delimited;
    if (answer.status == 200 && wholeSize == 0) {
        return TryEnd::Because(Kind::Again, "the server sent an empty file");
    }
    LocalError local;
    const std::optional<std::uint64_t> onDisk = part.SizeOnDisk(local);
    if (!onDisk) {
        TryEnd end = TryEnd::Because(
            Kind::LocalFailure,
            "cannot look at " + part.PartPath().filename().string() + ": " + local.message,
            Why::Local);
        end.cause = local.cause;
        return end;
    }
    if (*onDisk != wholeSize) {
        return TryEnd::Because(Kind::Again, "the answer ended with " + std::to_string(*onDisk) +
                                                " of " + std::to_string(wholeSize) +
                                                " bytes in the part");
    }
    // A resumed file keeps the date it was begun with, unless the rest names another.
    TryEnd whole = TryEnd::Whole(
        wholeSize, answer.lastModified.empty() ? part.Info().lastModified : answer.lastModified);
    whole.unproven = unproven;
    return whole;
}

Downloader::TryEnd Downloader::Busy(const CurlHttpClient::DownloadAnswer& answer) const {
    const std::string busy = "busy (" + HttpStatusText(answer.status) + ")";
    const auto& asked = answer.retryAfter;
    if (asked && *asked > options_.longestWait) {
        return TryEnd::Because(TryEnd::Kind::Fail,
                               busy + ": the server asked to wait " + answer.retryAfterText +
                                   " s, longer than " +
                                   std::to_string(options_.longestWait.count()) + " s",
                               Why::Busy)
            .With(answer.status);
    }
    return TryEnd::Wait(busy, asked).With(answer.status);
}

}  // namespace brelloq::download
