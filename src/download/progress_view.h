#pragma once

// What a download run tells whoever shows it (a terminal, a window): each slot's progress
// and each file's outcome, as values. Texts are UTF-8.

#include <cstdint>
#include <optional>
#include <string>

namespace brelloq::download {

// How a file of a saving ended. Interrupted: the run was stopped while the file was under
// way; its .part file keeps what had come (FileReport::bytes). NotStarted: the run was
// stopped before the file was begun; nothing of it is on the disk.
enum class Outcome { Saved, AlreadySaved, Video, Failed, Interrupted, NotStarted };
inline constexpr int kOutcomes = 6;

struct FileReport {
    std::string file;  // the file's name (or the song's name for a video)
    Outcome outcome = Outcome::Failed;
    std::string detail;  // why it failed (English)
    std::uint64_t bytes = 0;  // Saved, AlreadySaved: the file's size; Interrupted: the part's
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
