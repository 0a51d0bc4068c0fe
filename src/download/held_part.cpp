/*
 * Holds a part file open for one saving, with its information file beside it, from Take until
 * Publish renames it or the holder is destroyed. Take opens the part before it reads the
 * .part.info. Restart, Append and Drop change the part while it is held, and Publish may tag it
 * before it syncs it, checks its size on the disk and renames it. Every failing path in Publish
 * lets the part go, and Release removes a part that holds nothing, together with its information.
 */
#include "download/held_part.h"

#include <utility>

namespace brelloq::download {
namespace {

constexpr std::size_t kMaxInfoBytes = 4096;
// A file is tagged in memory; a larger one is published without a tag.
constexpr std::size_t kMaxTaggedBytes = std::size_t{1} << 30;

std::filesystem::path WithSuffix(const std::filesystem::path& file, const char* suffix) {
    std::filesystem::path path = file;
    path += suffix;
    return path;
}

}  // namespace

HeldPart::HeldPart(PartFile part, PartInfo info, std::filesystem::path file)
    : held_(std::move(part)),
      info_(std::move(info)),
      file_(std::move(file)),
      part_(WithSuffix(file_, ".part")) {}

// The moved-from holder is left with no part, so its destructor releases nothing and the part is
// not let go twice.
HeldPart::HeldPart(HeldPart&& other) noexcept
    : held_(std::exchange(other.held_, std::nullopt)),
      info_(std::move(other.info_)),
      file_(std::move(other.file_)),
      part_(std::move(other.part_)) {}

HeldPart::~HeldPart() {
    Release();
}

std::optional<HeldPart> HeldPart::Take(const std::filesystem::path& file, LocalError& error) {
    std::optional<PartFile> part = PartFile::Open(WithSuffix(file, ".part"), error);
    if (!part) {
        return std::nullopt;
    }
    // Read only once held: a saving that held the part before may have rewritten it.
    PartInfo info;
    // When the information cannot be read, info stays default-constructed.
    if (const auto text = ReadSmallFile(WithSuffix(file, ".part.info"), kMaxInfoBytes)) {
        info = PartInfo::Parse(*text);
    }
    return HeldPart(std::move(*part), std::move(info), file);
}

std::filesystem::path HeldPart::InfoPath() const {
    return WithSuffix(file_, ".part.info");
}

void HeldPart::Release() {
    if (!held_) {
        return;
    }
    if (held_->Size() == 0) {  // nothing worth keeping: it would only clutter the folder
        RemoveEntry(part_);
        RemoveEntry(InfoPath());
    }
    held_.reset();
}

std::uint64_t HeldPart::ResumableFrom() const {
    // Example: with a total of 5000, a part holding 3000 bytes resumes from 3000, while one
    // holding 6000 gives 0.
    const bool nameable = !info_.Validator().empty() && info_.total.has_value();
    return nameable && Size() <= *info_.total ? Size() : 0;
}

bool HeldPart::Restart(PartInfo info, LocalError& error) {
    // The part is emptied before the new information is written. A failure between the two steps
    // leaves an empty part rather than old bytes under new information, and info_ is kept
    // unchanged.
    if (!held_->Truncate(error) || !WriteSmallFile(InfoPath(), info.Serialized(), error)) {
        return false;
    }
    info_ = std::move(info);
    return true;
}

bool HeldPart::Append(std::string_view data, LocalError& error) {
    return held_->Append(data, error);
}

void HeldPart::Drop() {
    LocalError ignored;  // a part that cannot be emptied stays without information: afresh
    held_->Truncate(ignored);
    RemoveEntry(InfoPath());
    // The in-memory information is cleared to match the removed file.
    info_ = {};
}

HeldPart::Failure HeldPart::NotWhole(std::uint64_t onDisk, std::uint64_t whole) {
    Drop();
    Release();
    return Failure{"the part holds " + std::to_string(onDisk) + " bytes on the disk, not the " +
                       std::to_string(whole) + " of the whole file",
                   std::nullopt};
}

std::optional<HeldPart::Failure> HeldPart::Publish(std::uint64_t wholeSize,
                                                   std::optional<std::int64_t> modified,
                                                   const TagFields* tags, bool* untagged) {
    LocalError local;
    std::uint64_t expected = wholeSize;
    // Above kMaxTaggedBytes the part is not read into memory: it is published as it is, and
    // `untagged` is set.
    if (tags != nullptr && wholeSize > kMaxTaggedBytes) {
        if (untagged != nullptr) {
            *untagged = true;
        }
    } else if (tags != nullptr) {
        const std::optional<std::string> audio = ReadSmallFile(part_, kMaxTaggedBytes);
        if (!audio) {
            Release();
            return Failure{"cannot read " + part_.filename().string() + " back to tag it",
                           std::nullopt};
        }
        // Compares the bytes actually read from the disk, not the open file's count, before any
        // rewrite.
        if (audio->size() != wholeSize) {
            return NotWhole(audio->size(), wholeSize);
        }
        const std::optional<std::string> tagged = Tagged(*audio, *tags);
        if (tagged) {
            RemoveEntry(InfoPath());
            info_ = {};
            if (!held_->Rewrite(*tagged, local)) {
                Drop();
                Release();
                return Failure{"cannot write " + part_.filename().string() + ": " + local.message,
                               local};
            }
            // From here on, the disk must hold the tagged bytes, so the later size check compares
            // against the tagged length rather than wholeSize.
            expected = tagged->size();
        } else if (untagged != nullptr) {
            *untagged = true;
        }
    }
    // A negative date is passed over as well as a missing one.
    if (modified && *modified >= 0) {
        // Best effort: a file whose date cannot be set is still the server's file.
        LocalError ignored;
        held_->SetModified(*modified, ignored);
    }
    if (!held_->Sync(local)) {
        Release();
        return Failure{"cannot write " + part_.filename().string() + ": " + local.message, local};
    }
    const std::optional<std::uint64_t> onDisk = held_->SizeOnDisk(local);
    if (!onDisk) {
        Release();
        return Failure{"cannot look at " + part_.filename().string() + ": " + local.message, local};
    }
    // The size is read from the open file after the sync, so a short write shows up before the
    // rename; a mismatch drops the part.
    if (*onDisk != expected) {
        return NotWhole(*onDisk, expected);
    }
    if (!PublishFile(part_, file_, local)) {
        Release();
        return Failure{"cannot rename the part: " + local.message, local};
    }
    RemoveEntry(InfoPath());
    held_.reset();  // under its own name now: not a part to remove
    return std::nullopt;
}

}  // namespace brelloq::download
