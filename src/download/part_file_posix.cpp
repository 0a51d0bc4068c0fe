#include "download/part_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brelloq::download {
namespace {

constexpr mode_t kFileMode = 0644;
// How long AppendLocked waits for the lock: 200 tries 10 ms apart.
constexpr int kLockTries = 200;
constexpr useconds_t kLockPauseMicroseconds = 10000;

LocalError ErrorOf(int code) {
    LocalError error;
    error.code = code;
    error.message = std::strerror(code);
    error.wholeFolder = code == ENOSPC || code == EDQUOT || code == EROFS;
    error.cause = code == EACCES || code == EPERM    ? LocalCause::NoPermission
                  : code == EROFS                    ? LocalCause::ReadOnly
                  : code == ENOSPC || code == EDQUOT ? LocalCause::Full
                                                     : LocalCause::Other;
    return error;
}

// A file that cannot be made for want of permission: no file can be made there.
LocalError CreationErrorOf(int code) {
    LocalError error = ErrorOf(code);
    error.wholeFolder = error.wholeFolder || code == EACCES || code == EPERM;
    return error;
}

// Writes all of `data` at the descriptor's position.
bool WriteAll(int fd, std::string_view data, LocalError& error) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            error = ErrorOf(errno);
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Creates a new file, failing if anything (a link included) is already there.
int CreateNew(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
}

enum class Hold { Held, InUse, Failed };

// Locks the whole of the open file `fd` for this open file description alone: another
// open of the file, in this process or another, cannot lock it until `fd` is closed or the
// process ends. A file system without such locks lets the file be written without one.
Hold HoldAlone(int fd, LocalError& error) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) {
        return Hold::Held;
    }
    if (errno == EAGAIN || errno == EACCES) {
        error = ErrorOf(errno);
        error.inUse = true;
        error.message = "another saving is writing it";
        return Hold::InUse;
    }
    if (errno == EINVAL || errno == ENOLCK || errno == ENOSYS || errno == EOPNOTSUPP) {
        return Hold::Held;
    }
    error = ErrorOf(errno);
    return Hold::Failed;
}

// Whether `path` still names the file open as `fd`: a saving that held it may have renamed
// it meanwhile, or removed it.
bool StillNamed(int fd, const std::filesystem::path& path) {
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

}  // namespace

EntryKind KindOf(const std::filesystem::path& path, std::string& error) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return EntryKind::Missing;
        }
        error = std::strerror(errno);
        return EntryKind::Other;
    }
    if (S_ISLNK(info.st_mode)) {
        return EntryKind::Link;
    }
    return S_ISREG(info.st_mode) ? EntryKind::File : EntryKind::Other;
}

std::optional<PartFile> PartFile::Open(const std::filesystem::path& path, LocalError& error) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int existing = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (existing >= 0) {
            struct stat info {};
            if (::fstat(existing, &info) != 0 || !S_ISREG(info.st_mode)) {
                ::close(existing);
                error = ErrorOf(EISDIR);
                error.message = "something that is not a file is in the way";
                return std::nullopt;
            }
            const Hold hold = HoldAlone(existing, error);
            if (hold != Hold::Held) {
                ::close(existing);
                return std::nullopt;
            }
            if (!StillNamed(existing, path)) {
                ::close(existing);  // the saving that held it published it: look again
                continue;
            }
            // Its size once held: the saving that held it before may have written since.
            ::fstat(existing, &info);
            return PartFile(existing, static_cast<std::uint64_t>(info.st_size));
        }
        if (errno == ELOOP) {  // a link: removed, never followed
            if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
                error = ErrorOf(errno);
                return std::nullopt;
            }
            continue;
        }
        if (errno != ENOENT) {
            error = ErrorOf(errno);
            return std::nullopt;
        }
        const int created = CreateNew(path);
        if (created >= 0) {
            const Hold hold = HoldAlone(created, error);
            if (hold == Hold::Held) {
                return PartFile(created, 0);
            }
            ::close(created);  // another saving found it first and holds it now
            return std::nullopt;
        }
        if (errno != EEXIST) {
            error = CreationErrorOf(errno);
            return std::nullopt;
        }
        // Something appeared meanwhile: look again.
    }
    error = ErrorOf(EEXIST);
    return std::nullopt;
}

PartFile::PartFile(PartFile&& other) noexcept : fd_(other.fd_), size_(other.size_) {
    other.fd_ = -1;
}

PartFile& PartFile::operator=(PartFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.fd_;
        size_ = other.size_;
        other.fd_ = -1;
    }
    return *this;
}

PartFile::~PartFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::optional<std::uint64_t> PartFile::SizeOnDisk(LocalError& error) const {
    struct stat info {};
    if (::fstat(static_cast<int>(fd_), &info) != 0) {
        error = ErrorOf(errno);
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(info.st_size);
}

bool PartFile::Truncate(LocalError& error) {
    if (::ftruncate(fd_, 0) != 0) {
        error = ErrorOf(errno);
        return false;
    }
    size_ = 0;
    return true;
}

// Writes at the end this opener knows, never at the descriptor's own position: after a
// Truncate the next bytes go at the start, whatever was written before.
bool PartFile::Append(std::string_view data, LocalError& error) {
    while (!data.empty()) {
        const ssize_t written = ::pwrite(fd_, data.data(), data.size(), static_cast<off_t>(size_));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = ErrorOf(errno);
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
        size_ += static_cast<std::uint64_t>(written);
    }
    return true;
}

bool PartFile::Rewrite(std::string_view data, LocalError& error) {
    size_ = 0;
    if (!Append(data, error)) {
        return false;
    }
    if (::ftruncate(fd_, static_cast<off_t>(size_)) != 0) {
        error = ErrorOf(errno);
        return false;
    }
    return true;
}

bool PartFile::Sync(LocalError& error) {
    if (::fdatasync(fd_) != 0 && errno != EINVAL) {  // EINVAL: a file that cannot be synced
        error = ErrorOf(errno);
        return false;
    }
    return true;
}

bool PartFile::SetModified(std::int64_t seconds, LocalError& error) {
    const timespec times[2] = {{0, UTIME_NOW}, {static_cast<time_t>(seconds), 0}};
    if (::futimens(static_cast<int>(fd_), times) != 0) {
        error = ErrorOf(errno);
        return false;
    }
    return true;
}

bool WriteSmallFile(const std::filesystem::path& path, std::string_view contents,
                    LocalError& error) {
    RemoveEntry(path);
    const int fd = CreateNew(path);
    if (fd < 0) {
        error = CreationErrorOf(errno);
        return false;
    }
    const bool ok = WriteAll(fd, contents, error);
    ::close(fd);
    return ok;
}

bool AppendLocked(const std::filesystem::path& path, std::string_view header, std::string_view line,
                  LocalError& error) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd < 0) {
        error = CreationErrorOf(errno);
        return false;
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // Other writers hold the lock for one write; one that holds it longer is not waited for
    // without end. A file system without locks is written without one.
    for (int waited = 0; ::fcntl(fd, F_OFD_SETLK, &lock) != 0; ++waited) {
        if ((errno != EAGAIN && errno != EACCES && errno != EINTR) || waited == kLockTries) {
            if (errno == EAGAIN || errno == EACCES) {
                error = ErrorOf(errno);
                error.message = "another program holds the file";
                ::close(fd);
                return false;
            }
            break;
        }
        ::usleep(kLockPauseMicroseconds);
    }
    struct stat info {};
    std::string text;
    if (::fstat(fd, &info) == 0 && info.st_size == 0) {
        text = header;
    }
    text += line;
    const bool ok = WriteAll(fd, text, error);
    ::close(fd);  // lets the lock go
    return ok;
}

std::optional<std::string> ReadSmallFile(const std::filesystem::path& path, std::size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    std::optional<std::string> contents;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::uint64_t>(info.st_size) <= limit) {
        std::string read(static_cast<std::size_t>(info.st_size), '\0');
        std::size_t done = 0;
        while (done < read.size()) {
            const ssize_t n = ::read(fd, read.data() + done, read.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        if (done == read.size()) {
            contents = std::move(read);
        }
    }
    ::close(fd);
    return contents;
}

void RemoveEntry(const std::filesystem::path& path) {
    ::unlink(path.c_str());  // unlink removes a link itself; a missing entry is fine
}

bool PublishFile(const std::filesystem::path& from, const std::filesystem::path& to,
                 LocalError& error) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // A rename makes an entry in the folder: a refusal is the folder's, as for a new file.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        error = CreationErrorOf(errno);
        if (errno == EEXIST) {
            error.message = "something appeared under the name meanwhile; left alone";
        }
        return false;
    }
    // A file system without the no-replace rename (FAT, some network shares): look, then
    // rename; rename replaces a link itself, never what it points to.
    std::string ignored;
    if (KindOf(to, ignored) != EntryKind::Missing) {
        error = ErrorOf(EEXIST);
        error.message = "something appeared under the name meanwhile; left alone";
        return false;
    }
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        error = CreationErrorOf(errno);
        return false;
    }
    return true;
}

bool CanWriteIn(const std::filesystem::path& folder, LocalError& error) {
    std::string probe = (folder / ".brelloq-probe-XXXXXX").string();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) {
        error = CreationErrorOf(errno);
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

}  // namespace brelloq::download
