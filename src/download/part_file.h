#pragma once

// The files a download writes, opened so that a link placed where a file should be is
// never followed: not by opening, not by writing, not by renaming. One implementation per
// platform (part_file_posix.cpp, part_file_win.cpp, where a link is any reparse point:
// a symbolic link, a junction, a mount point). Failures carry the system's own words for
// the cause.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brelloq::download {

// A path from UTF-8 text. A plain std::string would be read in the platform's narrow
// encoding, which on Windows is not UTF-8.
inline std::filesystem::path PathFromUtf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
// A path as UTF-8 text, on every platform.
inline std::string Utf8FromPath(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

// A folder to save files in. `folder / name` joins it with a file name given in UTF-8 (as
// file_names.h plans them), on every platform.
class SaveFolder {
  public:
    SaveFolder(std::filesystem::path path) : path_(std::move(path)) {}  // implicit: a path is one
    const std::filesystem::path& Path() const { return path_; }
    friend std::filesystem::path operator/(const SaveFolder& folder, const std::string& utf8Name) {
        return folder.path_ / PathFromUtf8(utf8Name);
    }

  private:
    std::filesystem::path path_;
};

enum class EntryKind { Missing, File, Link, Other };

// What is at `path`, the last component not followed. Other also covers an entry that
// cannot be looked at; `error` then says why.
EntryKind KindOf(const std::filesystem::path& path, std::string& error);

// What kind of local failure it was, for a front end to word in its own language.
enum class LocalCause {
    Other,         // see the system's message
    NoPermission,  // the user may not write there
    ReadOnly,      // a read-only disk or file system
    Full,          // no space left (or over the user's quota)
};

// Why a local operation failed.
struct LocalError {
    int code = 0;  // errno, or on Windows the GetLastError code
    LocalCause cause = LocalCause::Other;
    std::string message;  // the system's description, e.g. "No space left on device"
    // The folder as a whole is unusable (full, read-only, no permission): every other
    // file would fail the same way.
    bool wholeFolder = false;
    // Another opener holds the file: another saving, in this process or another, writes it.
    bool inUse = false;
};

// A part file open for writing, by this opener alone. Moving it keeps it open; destroying
// it closes it, which lets another opener have it.
class PartFile {
  public:
    // Opens `path` and holds it: an existing regular file as it is (its bytes are kept), a
    // missing one newly created (never through a link, and never one that appeared
    // meanwhile). A link there is removed (the link, not what it points to) and a new file
    // made in its place; anything else fails. No other opener (another saving, in this
    // process or another) can have the file while it is held: Open fails at once for it,
    // with `error.inUse` set. On Linux the hold is an open file description lock; on
    // Windows the file is opened without sharing its writing. Either goes with the process,
    // however it ends. (A file system that cannot lock at all is written without the hold.)
    static std::optional<PartFile> Open(const std::filesystem::path& path, LocalError& error);

    PartFile(PartFile&& other) noexcept;
    PartFile& operator=(PartFile&& other) noexcept;
    ~PartFile();

    // The bytes in the file, as opened and written through this opener.
    std::uint64_t Size() const { return size_; }
    // The file's size as the file system has it, read from the open file.
    std::optional<std::uint64_t> SizeOnDisk(LocalError& error) const;
    // Empties the file.
    bool Truncate(LocalError& error);
    // Appends all of `data`.
    bool Append(std::string_view data, LocalError& error);
    // Replaces the whole file with `data`.
    bool Rewrite(std::string_view data, LocalError& error);
    // Forces the bytes to the disk, so that a file renamed as whole is whole.
    bool Sync(LocalError& error);
    // Gives the file this modification time, in seconds since 1970 (UTC).
    bool SetModified(std::int64_t seconds, LocalError& error);

  private:
    // A POSIX file descriptor, or on Windows a HANDLE's value; -1 for none.
    explicit PartFile(std::intptr_t file, std::uint64_t size) : fd_(file), size_(size) {}
    std::intptr_t fd_ = -1;
    std::uint64_t size_ = 0;
};

// Writes `contents` to `path` as a whole new file, replacing a file or a link there (the
// link itself), never writing through a link.
bool WriteSmallFile(const std::filesystem::path& path, std::string_view contents,
                    LocalError& error);
// Appends `line` to the file at `path`, made (beginning with `header`) when missing, never
// through a link, while holding a lock on the whole file that every writer through this
// function waits for: lines of several writers, in this process or others, never mix.
// A lock held for more than about 2 s fails the append, rather than wait without end.
// (A file system that cannot lock is written without the lock.)
bool AppendLocked(const std::filesystem::path& path, std::string_view header, std::string_view line,
                  LocalError& error);
// The contents of a regular file at `path` of at most `limit` bytes; nothing when there is
// none, it is a link, or it is larger.
std::optional<std::string> ReadSmallFile(const std::filesystem::path& path, std::size_t limit);
// Removes the entry at `path` (a link itself, never what it points to); missing is fine.
void RemoveEntry(const std::filesystem::path& path);
// Renames `from` to `to`, failing rather than replacing anything that is at `to` by now.
// `from` may be open and held (PartFile) meanwhile: it keeps its hold under the new name.
bool PublishFile(const std::filesystem::path& from, const std::filesystem::path& to,
                 LocalError& error);
// Whether files can be made in `folder`: makes one and removes it.
bool CanWriteIn(const std::filesystem::path& folder, LocalError& error);

}  // namespace brelloq::download
