#pragma once

// What a download run tells whoever shows it (a terminal, a window): each slot's progress
// and each file's outcome, as values. Texts are UTF-8.

#include <cstdint>
#include <optional>
#include <string>

#include "download/part_file.h"

namespace brelloq::download {

// Why a file was not saved, as a kind each front end words in its own language; the
// report's `detail` is the command line's English wording, with the particulars.
enum class Why {
    None,            // saved, present, a video, stopped
    Unpaired,        // its record on the song list gives it no work id of its own
    NoAudioAddress,  // the service names no play page or no audio address for it
    NotOnService,    // its audio address is not on the service
    Busy,            // the service stayed busy (`status`)
    HttpError,       // the server answered with an error (`status`)
    NoAnswer,        // no whole answer came: a broken connection, a time-out
    Refused,         // the client would not follow: off the service, too many redirects
    NotWhole,        // what came could not be proven the whole file
    InUse,           // another saving is writing it
    InTheWay,        // a link, or something that is not a file, is where the file would go
    Local,           // the part or the file could not be written (`cause`)
    NotTried,        // the folder stopped working before this file was begun (`cause`)
};

// How a file of a saving ended. Interrupted: the run was stopped while the file was under
// way; its .part file keeps what had come (FileReport::bytes). NotStarted: the run was
// stopped before the file was begun; nothing of it is on the disk.
enum class Outcome { Saved, AlreadySaved, Video, Failed, Interrupted, NotStarted };
inline constexpr int kOutcomes = 6;

struct FileReport {
    std::string file;  // the file's name (or the song's name for a video)
    Outcome outcome = Outcome::Failed;
    std::string detail;       // why it failed (English)
    std::uint64_t bytes = 0;  // Saved, AlreadySaved: the file's size; Interrupted: the part's
    Why why = Why::None;
    long status = 0;                       // Busy, HttpError
    LocalCause cause = LocalCause::Other;  // Local, NotTried
    // Saved: a tag was asked for, but its audio is not MPEG audio TagLib reads (or too
    // large to tag in memory): saved as the service sent it.
    bool untagged = false;
};

// Called from several threads at once. A slot is one of the downloads that run at a time.
class ProgressView {
  public:
    virtual ~ProgressView() = default;
    virtual void Started(int slot, const std::string& file) = 0;
    // `bytes` of the slot's file are in, of `total` when the server said how many.
    virtual void Advanced(int slot, std::uint64_t bytes, std::optional<std::uint64_t> total) = 0;
    // The slot waits before trying again; `why` says for what and how long.
    virtual void Waiting(int slot, const std::string& why) = 0;
    // The slot's transfer is over; its file's outcome follows with Finished.
    virtual void Idle(int slot) = 0;
    // A file's outcome, once per row. `slot` is kNoSlot for a file finished off the slots (a
    // whole file taking its name while the slot goes on).
    virtual void Finished(int slot, const FileReport& report) = 0;
};

inline constexpr int kNoSlot = -1;

}  // namespace brelloq::download
