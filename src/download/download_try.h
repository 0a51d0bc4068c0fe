#pragma once

// One request for a file, as the Downloader judges it: what was done with the answer as it
// came (AnswerTaken), and what the try came to (TryEnd), which the Downloader's loop acts on.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "download/downloader.h"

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
    // Whole: the body ended where its connection closed, which a cut body does too; the
    // server must still confirm the size.
    bool unproven = false;
    // Not whole: why, as a kind (FileReport::why), and its particulars.
    Why why = Why::NotWhole;
    long status = 0;
    LocalCause cause = LocalCause::Other;

    static TryEnd Whole(std::uint64_t size, std::string lastModified) {
        return {Kind::Whole, {}, size, std::move(lastModified), std::nullopt, false, Why::None};
    }
    static TryEnd Wait(std::string reason, std::optional<std::chrono::seconds> asked) {
        return {Kind::Wait, std::move(reason), 0, {}, asked, false, Why::Busy};
    }
    static TryEnd Because(Kind kind, std::string reason = {}, Why why = Why::NotWhole) {
        return {kind, std::move(reason), 0, {}, std::nullopt, false, why};
    }
    TryEnd& With(long answerStatus) {
        status = answerStatus;
        return *this;
    }
};

// What was done with an answer as it came, recorded once and judged when it is over.
struct Downloader::AnswerTaken {
    bool misfit = false;  // a 206 that is not the rest of the part: refused, nothing appended
    std::optional<LocalError> local;  // the part could not be written
    std::uint64_t bodyBytes = 0;      // of this answer, appended to the part
};

}  // namespace brelloq::download
