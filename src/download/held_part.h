#pragma once

// A recording's part while one saving holds it: NAME.mp3.part, open and held (no other
// saving, in this process or another, can have it meanwhile), and what it was begun from,
// kept beside it in NAME.mp3.part.info. The download that takes it holds it through every
// try; once it is whole, the publisher holds it until it has its file's name. A part that
// holds nothing when it is let go is removed, with its information.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "download/part_file.h"
#include "download/part_info.h"
#include "download/tags.h"

namespace brelloq::download {

class HeldPart {
  public:
    // Takes the part of `file` (NAME.mp3): opens it, or makes it when there is none, and
    // reads what it was begun from. Nothing, with why, when it cannot be written or another
    // saving holds it (`error.inUse`).
    static std::optional<HeldPart> Take(const std::filesystem::path& file, LocalError& error);

    HeldPart(HeldPart&& other) noexcept;
    HeldPart& operator=(HeldPart&&) = delete;
    ~HeldPart();

    const std::filesystem::path& File() const { return file_; }
    const std::filesystem::path& PartPath() const { return part_; }
    const PartInfo& Info() const { return info_; }
    std::uint64_t Size() const { return held_->Size(); }
    std::optional<std::uint64_t> SizeOnDisk(LocalError& error) const {
        return held_->SizeOnDisk(error);
    }

    // Where a resumption may ask from: the part's end, when the part was begun from a file
    // it can name to the server (a strong ETag, or its date) and whose size is known and not
    // below the part's; otherwise 0, and the part starts afresh.
    std::uint64_t ResumableFrom() const;

    // The part starts again as a new whole file: emptied, and `info` noted beside it.
    bool Restart(PartInfo info, LocalError& error);
    bool Append(std::string_view data, LocalError& error);
    // The part is known to be wrong: emptied and its information removed, still held.
    void Drop();

    // Gives the part its file's name once it is whole: its date set (best effort), its
    // bytes synced to the disk, its size on the disk, read from the open file, compared
    // with `wholeSize`, then renamed while still held, and its information removed.
    // Nothing when the file has its name; otherwise why not (a part whose size on the disk
    // is not `wholeSize` is dropped). The part is let go either way.
    struct Failure {
        std::string reason;
        std::optional<LocalError> local;  // a local operation failed
    };
    // With `tags`, the whole part is tagged (tags.h) before it is synced: read back from the
    // disk, its size checked, its information removed (a part cut by a crash while it is
    // rewritten starts afresh, never resumed), then rewritten with the tag in front; its
    // size on the disk is then compared with the tagged size. Audio TagLib cannot read as
    // MPEG audio keeps its bytes, and `untagged` is set.
    std::optional<Failure> Publish(std::uint64_t wholeSize, std::optional<std::int64_t> modified,
                                   const TagFields* tags = nullptr, bool* untagged = nullptr);

  private:
    HeldPart(PartFile part, PartInfo info, std::filesystem::path file);
    std::filesystem::path InfoPath() const;
    // The part on the disk is not the whole file: dropped and let go, and why.
    Failure NotWhole(std::uint64_t onDisk, std::uint64_t whole);
    // Lets the part go; a part that holds nothing is removed first.
    void Release();

    std::optional<PartFile> held_;  // nothing once moved from or published
    PartInfo info_;
    std::filesystem::path file_;
    std::filesystem::path part_;
};

}  // namespace brelloq::download
