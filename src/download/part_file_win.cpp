// part_file.h on Windows: wide-character calls on the paths as they are, every existing
// entry opened with FILE_FLAG_OPEN_REPARSE_POINT so that a reparse point (a symbolic link,
// a junction, a mount point) is looked at and never followed, new files made with
// CREATE_NEW, and renames without MOVEFILE_REPLACE_EXISTING. Files are opened with
// FILE_SHARE_DELETE so that removing or renaming one never waits for another opener, and
// without FILE_SHARE_WRITE: a part open for writing is held, and another opener meets a
// sharing violation until its handle is closed (or its process ends).

#include "download/part_file.h"

#include <algorithm>
#include <atomic>
#include <windows.h>

namespace brelloq::download {
namespace {

// Every open here shares reading and deleting but never writing. So a second open for writing
// meets a sharing violation while a part is held, and a held part can still be renamed by
// PublishFile.
constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_DELETE;

// The system's words for a GetLastError code, in UTF-8, without the closing period.
std::string SystemMessage(DWORD code) {
    wchar_t* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and writes its address
    // into `text`, hence the cast of &text; LocalFree below releases it. An unknown code gives
    // length 0.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide = length > 0 && text != nullptr ? std::wstring(text, length) : std::wstring();
    LocalFree(text);
    // Strips the line break and closing period that system messages end with, so "Access is
    // denied.\r\n" becomes "Access is denied".
    while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' ' ||
                             wide.back() == L'.')) {
        wide.pop_back();
    }
    if (wide.empty()) {
        // An unknown code still yields a message, e.g. "system error 1234".
        return "system error " + std::to_string(code);
    }
    // The first call only measures the UTF-8 length; the second fills a string of exactly that
    // size.
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                        nullptr, nullptr);
    return utf8;
}

LocalError ErrorOf(DWORD code) {
    LocalError error;
    error.code = static_cast<int>(code);
    error.message = SystemMessage(code);
    // A full or write-protected disk fails every file in the folder. Access denied is not counted
    // here; CreationErrorOf adds it for creation alone.
    error.wholeFolder =
        code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL || code == ERROR_WRITE_PROTECT;
    error.cause = code == ERROR_ACCESS_DENIED   ? LocalCause::NoPermission
                  : code == ERROR_WRITE_PROTECT ? LocalCause::ReadOnly
                  : code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL ? LocalCause::Full
                                                                              : LocalCause::Other;
    return error;
}

// A file that cannot be made for want of permission: no file can be made there.
LocalError CreationErrorOf(DWORD code) {
    LocalError error = ErrorOf(code);
    // Access denied when making an entry means the folder itself refuses writing, unlike access
    // denied on one existing file.
    error.wholeFolder = error.wholeFolder || code == ERROR_ACCESS_DENIED;
    return error;
}

bool IsMissing(DWORD code) {
    // A missing folder on the way counts as missing too. Open then tries CreateNew, whose
    // path-not-found failure reaches the caller through CreationErrorOf.
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

HANDLE AsHandle(std::intptr_t file) {
    // fd_ keeps the HANDLE's bits; -1, the empty value, has the same bits as INVALID_HANDLE_VALUE.
    return reinterpret_cast<HANDLE>(file);
}

// Creates a new file for writing, failing if anything (a reparse point included) is there.
HANDLE CreateNew(const std::filesystem::path& path, DWORD flags = 0) {
    // CREATE_NEW fails with ERROR_FILE_EXISTS if any entry is there. `flags` lets CanWriteIn ask
    // for deletion on close.
    return CreateFileW(path.c_str(), GENERIC_WRITE, kShare, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | flags, nullptr);
}

bool WriteAll(HANDLE file, std::string_view data, LocalError& error) {
    while (!data.empty()) {
        // Each WriteFile is capped at 2^30 bytes so the count fits a DWORD; a short write leaves
        // the rest for the next turn.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1 << 30));
        DWORD written = 0;
        if (!WriteFile(file, data.data(), chunk, &written, nullptr)) {
            error = ErrorOf(GetLastError());
            return false;
        }
        data.remove_prefix(written);
    }
    return true;
}

}  // namespace

EntryKind KindOf(const std::filesystem::path& path, std::string& error) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        if (IsMissing(code)) {
            return EntryKind::Missing;
        }
        error = SystemMessage(code);
        return EntryKind::Other;
    }
    // The reparse bit is checked before the folder bit, so a link or junction to a folder is Link,
    // not Other.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return EntryKind::Link;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::Other : EntryKind::File;
}

std::optional<PartFile> PartFile::Open(const std::filesystem::path& path, LocalError& error) {
    // A removed link or a file that appeared in between sends the loop round again. After three
    // rounds Open gives up with ERROR_FILE_EXISTS.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // OPEN_EXISTING keeps the bytes there. Because kShare leaves out writing, this fails with
        // a sharing violation while another handle holds the file for writing.
        const HANDLE existing =
            CreateFileW(path.c_str(), GENERIC_WRITE, kShare, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (existing != INVALID_HANDLE_VALUE) {
            BY_HANDLE_FILE_INFORMATION info{};
            if (!GetFileInformationByHandle(existing, &info)) {
                error = ErrorOf(GetLastError());
                CloseHandle(existing);
                return std::nullopt;
            }
            // The reparse point was opened as itself; its handle is closed before RemoveEntry so
            // that the removal is not held up.
            if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
                CloseHandle(existing);  // a link: removed, never followed
                RemoveEntry(path);
                continue;
            }
            LARGE_INTEGER end{};
            // Moving the pointer to the end gives both the starting size and the place where
            // Append's writes land, since Append relies on the file pointer.
            if (!SetFilePointerEx(existing, LARGE_INTEGER{}, &end, FILE_END)) {
                error = ErrorOf(GetLastError());
                CloseHandle(existing);
                return std::nullopt;
            }
            return PartFile(reinterpret_cast<std::intptr_t>(existing),
                            static_cast<std::uint64_t>(end.QuadPart));
        }
        const DWORD code = GetLastError();
        if (code == ERROR_SHARING_VIOLATION) {
            error = ErrorOf(code);
            error.inUse = true;
            error.message = "another saving is writing it";
            return std::nullopt;
        }
        // Access denied may mean a folder, a link to one, or a file the user may not write. In
        // that last case KindOf says File and the code falls through to the plain error below, as
        // NoPermission.
        if (code == ERROR_ACCESS_DENIED) {
            // A folder, or a link to one, cannot be opened for writing.
            std::string look;
            const EntryKind kind = KindOf(path, look);
            if (kind == EntryKind::Link) {
                RemoveEntry(path);
                continue;
            }
            if (kind == EntryKind::Other) {
                error = ErrorOf(code);
                error.message = "something that is not a file is in the way";
                return std::nullopt;
            }
        }
        if (!IsMissing(code)) {
            error = ErrorOf(code);
            return std::nullopt;
        }
        // The entry was missing a moment ago; CREATE_NEW makes sure nothing that appeared since is
        // reused.
        const HANDLE created = CreateNew(path);
        if (created != INVALID_HANDLE_VALUE) {
            return PartFile(reinterpret_cast<std::intptr_t>(created), 0);
        }
        const DWORD createCode = GetLastError();
        // Another saving made and opened the file between the two calls.
        if (createCode == ERROR_SHARING_VIOLATION) {
            error = ErrorOf(createCode);
            error.inUse = true;
            error.message = "another saving is writing it";
            return std::nullopt;
        }
        if (createCode != ERROR_FILE_EXISTS && createCode != ERROR_ALREADY_EXISTS) {
            error = CreationErrorOf(createCode);
            return std::nullopt;
        }
        // Something appeared meanwhile: look again.
    }
    error = ErrorOf(ERROR_FILE_EXISTS);
    return std::nullopt;
}

PartFile::PartFile(PartFile&& other) noexcept : fd_(other.fd_), size_(other.size_) {
    // The moved-from object keeps -1, so its destructor closes nothing.
    other.fd_ = -1;
}

PartFile& PartFile::operator=(PartFile&& other) noexcept {
    if (this != &other) {
        // The handle held before is closed first, so assigning over an open part releases its
        // hold.
        if (fd_ != -1) {
            CloseHandle(AsHandle(fd_));
        }
        fd_ = other.fd_;
        size_ = other.size_;
        other.fd_ = -1;
    }
    return *this;
}

PartFile::~PartFile() {
    if (fd_ != -1) {
        CloseHandle(AsHandle(fd_));
    }
}

std::optional<std::uint64_t> PartFile::SizeOnDisk(LocalError& error) const {
    LARGE_INTEGER size{};
    // Read through the handle, so it gives the file system's size rather than size_.
    if (!GetFileSizeEx(AsHandle(fd_), &size)) {
        error = ErrorOf(GetLastError());
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

bool PartFile::Truncate(LocalError& error) {
    // The pointer goes back to the start before SetEndOfFile cuts there, and it stays at 0. The
    // next Append therefore writes from the start, matching size_ of 0.
    if (!SetFilePointerEx(AsHandle(fd_), LARGE_INTEGER{}, nullptr, FILE_BEGIN) ||
        !SetEndOfFile(AsHandle(fd_))) {
        error = ErrorOf(GetLastError());
        return false;
    }
    size_ = 0;
    return true;
}

bool PartFile::Append(std::string_view data, LocalError& error) {
    // The file pointer stays at the end: this handle is the file's only writer.
    const std::size_t before = data.size();
    const bool written = WriteAll(AsHandle(fd_), data, error);
    if (written) {
        // size_ grows by the whole length only when WriteAll reports every byte written.
        size_ += before;
    }
    return written;
}

bool PartFile::Rewrite(std::string_view data, LocalError& error) {
    // Truncate first puts the pointer at 0, so Append writes the new bytes from the start.
    if (!Truncate(error)) {
        return false;
    }
    return Append(data, error);
}

bool PartFile::Sync(LocalError& error) {
    if (!FlushFileBuffers(AsHandle(fd_))) {
        error = ErrorOf(GetLastError());
        return false;
    }
    return true;
}

bool PartFile::SetModified(std::int64_t seconds, LocalError& error) {
    // FILETIME counts 100-nanosecond steps from 1601.
    constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
    // E.g. seconds 0 gives (0 + 11644473600) × 10^7 = 116444736000000000 steps, split below into
    // the low and high 32 bits.
    const auto steps = static_cast<std::uint64_t>(seconds + kSecondsFrom1601To1970) * 10000000u;
    const FILETIME written{static_cast<DWORD>(steps & 0xFFFFFFFFu),
                           static_cast<DWORD>(steps >> 32)};
    // Only the last-write time is set; the null creation and access times stay as they are.
    if (!SetFileTime(AsHandle(fd_), nullptr, nullptr, &written)) {
        error = ErrorOf(GetLastError());
        return false;
    }
    return true;
}

bool WriteSmallFile(const std::filesystem::path& path, std::string_view contents,
                    LocalError& error) {
    // Removes a file or a link there first. A plain folder is left alone, and CreateNew then fails
    // on it instead of writing into anything.
    RemoveEntry(path);
    const HANDLE file = CreateNew(path);
    if (file == INVALID_HANDLE_VALUE) {
        error = CreationErrorOf(GetLastError());
        return false;
    }
    const bool ok = WriteAll(file, contents, error);
    CloseHandle(file);
    return ok;
}

bool AppendLocked(const std::filesystem::path& path, std::string_view header, std::string_view line,
                  LocalError& error) {
    // Opened for appending alone, sharing everything but deleting: every writer goes
    // through the lock below.
    const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // OPEN_ALWAYS makes the file when it is missing; FILE_APPEND_DATA sends every write to the
    // current end.
    if (file == INVALID_HANDLE_VALUE) {
        error = CreationErrorOf(GetLastError());
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // A reparse point there is refused, not removed or followed.
    if (!GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        error = ErrorOf(ERROR_ACCESS_DENIED);
        error.message = "a link is where the file would be";
        CloseHandle(file);
        return false;
    }
    // Other writers hold the lock for one write; one that holds it longer is not waited for
    // without end (200 tries 10 ms apart).
    OVERLAPPED whole{};
    bool locked = false;
    for (int tries = 0; tries < 200; ++tries) {
        // The range 0 to MAXDWORD in both halves covers the whole file. FAIL_IMMEDIATELY with the
        // Sleep below bounds the wait to 200 tries, about 2 s.
        locked = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                            MAXDWORD, &whole);
        // Any error other than a lock held elsewhere ends the tries, and the line is written
        // without the lock.
        if (locked || GetLastError() != ERROR_LOCK_VIOLATION) {
            break;
        }
        Sleep(10);
    }
    if (!locked && GetLastError() == ERROR_LOCK_VIOLATION) {
        error = ErrorOf(ERROR_LOCK_VIOLATION);
        error.message = "another program holds the file";
        CloseHandle(file);
        return false;
    }
    LARGE_INTEGER size{};
    std::string text;
    // Read under the lock, so only the first writer of an empty file adds the header.
    if (GetFileSizeEx(file, &size) && size.QuadPart == 0) {
        text = header;
    }
    text += line;
    const bool ok = WriteAll(file, text, error);
    // The unlock is skipped when the lock was never taken.
    if (locked) {
        UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
    }
    CloseHandle(file);
    return ok;
}

std::optional<std::string> ReadSmallFile(const std::filesystem::path& path, std::size_t limit) {
    // FILE_SHARE_WRITE lets this read open while a part is held for writing, whose own sharing
    // allows reading.
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, kShare | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    std::optional<std::string> contents;
    BY_HANDLE_FILE_INFORMATION info{};
    LARGE_INTEGER size{};
    if (GetFileInformationByHandle(file, &info) &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
        GetFileSizeEx(file, &size) && static_cast<std::uint64_t>(size.QuadPart) <= limit) {
        std::string read(static_cast<std::size_t>(size.QuadPart), '\0');
        DWORD got = 0;
        // An empty file is returned as "" without a read. Otherwise one ReadFile must bring every
        // byte, or nothing is returned.
        if (read.empty() ||
            (ReadFile(file, read.data(), static_cast<DWORD>(read.size()), &got, nullptr) &&
             got == read.size())) {
            contents = std::move(read);
        }
    }
    CloseHandle(file);
    return contents;
}

void RemoveEntry(const std::filesystem::path& path) {
    // A link to a folder (or a junction) is removed as a folder; the link goes, never what
    // it points to. A missing entry is fine.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return;
    }
    // A real folder is never removed; only a folder link or junction is.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            RemoveDirectoryW(path.c_str());
        }
        return;
    }
    // DeleteFileW on a symbolic link removes the link itself; a failure is ignored, as for a
    // missing entry.
    DeleteFileW(path.c_str());
}

bool PublishFile(const std::filesystem::path& from, const std::filesystem::path& to,
                 LocalError& error) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails if anything is at `to`.
    // MOVEFILE_WRITE_THROUGH returns only once the move is flushed.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    const DWORD code = GetLastError();
    error = CreationErrorOf(code);  // a rename makes an entry in the folder, as a new file does
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) {
        error.message = "something appeared under the name meanwhile; left alone";
    }
    return false;
}

bool CanWriteIn(const std::filesystem::path& folder, LocalError& error) {
    static std::atomic<unsigned> counter{0};
    // The process id and a per-process counter keep probes from several threads and processes from
    // using one name.
    const std::wstring name = L".brelloq-probe-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(counter++);
    // FILE_FLAG_DELETE_ON_CLOSE makes CloseHandle remove the probe, so no separate delete is
    // needed.
    const HANDLE probe = CreateNew(folder / name, FILE_FLAG_DELETE_ON_CLOSE);
    if (probe == INVALID_HANDLE_VALUE) {
        error = CreationErrorOf(GetLastError());
        return false;
    }
    CloseHandle(probe);
    return true;
}

}  // namespace brelloq::download
