/*
 * Reads, appends to and looks up the folder's record of saved works. Parse hands each well-formed
 * line to Note, which keeps two maps in step: names_ from work id to name, and works_ from a
 * name's caseless key to its work. A later line for the same work, or for the same file, therefore
 * replaces the earlier one in both maps. TaggedButUnrecorded scans the folder for safely named
 * files that no recorded work owns and reads their tags, to find works saved but not yet recorded.
 */
#include "download/folder_record.h"

#include <system_error>

#include "download/file_names.h"
#include "download/tags.h"
#include "text/unicode_fold.h"

namespace brelloq::download {
namespace {

// A record of tens of thousands of works stays far below this; a larger file is not one.
constexpr std::size_t kMaxRecordBytes = 64 << 20;
constexpr std::size_t kMaxWorkIdBytes = 64;

constexpr std::string_view kHeader =
    "# Brelloq: the recordings saved in this folder, a line each: work id, tab, file name\n";

// Allows only ASCII letters, digits, '-' and '_' up to 64 bytes, so an id can hold neither a tab
// nor a line break to split a record line.
bool IsWorkId(std::string_view id) {
    if (id.empty() || id.size() > kMaxWorkIdBytes) {
        return false;
    }
    for (char c : id) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                           (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
        if (!plain) {
            return false;
        }
    }
    return true;
}

}  // namespace

FolderRecord FolderRecord::Read(const std::filesystem::path& folder) {
    const std::optional<std::string> text =
        ReadSmallFile(folder / PathFromUtf8(kRecordFileName), kMaxRecordBytes);
    // Whenever ReadSmallFile gives nothing, the record is empty rather than an error.
    return text ? Parse(*text) : FolderRecord{};
}

FolderRecord FolderRecord::Parse(std::string_view text) {
    FolderRecord record;
    std::size_t start = 0;
    // Only lines ended by '\n' are read, so a last line without its break is passed over.
    for (std::size_t end = text.find('\n'); end != std::string_view::npos;
         start = end + 1, end = text.find('\n', start)) {
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);  // edited on Windows
        }
        const std::size_t tab = line.find('\t');
        // A name holding a further tab is dropped later by IsSafeFileName, since
        // WithSafeCharacters would change it.
        if (line.starts_with('#') || tab == std::string_view::npos) {
            continue;
        }
        const std::string_view workId = line.substr(0, tab);
        const std::string_view name = line.substr(tab + 1);
        if (IsWorkId(workId) && IsSafeFileName(name)) {
            record.Note(std::string(workId), std::string(name));
        }
    }
    return record;
}

void FolderRecord::Note(std::string workId, std::string fileName) {
    const std::string key = text::CaselessKey(fileName);
    // A name already owned by a different work is taken from that work, which loses its entry in
    // names_. Example: "a\tSong.mp3" then "b\tSong.mp3" leaves only b.
    if (const auto owner = works_.find(key); owner != works_.end() && owner->second != workId) {
        names_.erase(owner->second);  // the name is another work's now
    }
    // The work's previous name is freed from works_, so a work renamed by a later line no longer
    // holds its old name.
    if (const auto old = names_.find(workId); old != names_.end()) {
        works_.erase(text::CaselessKey(old->second));
    }
    works_[key] = workId;
    names_[std::move(workId)] = std::move(fileName);
}

std::string FolderRecord::NameOf(const std::string& workId) const {
    const auto found = names_.find(workId);
    return found == names_.end() ? std::string() : found->second;
}

bool FolderRecord::Append(const std::filesystem::path& folder, const std::string& workId,
                          const std::string& fileName, LocalError& error) {
    // Applies the same rules Parse applies, so every line appended is one a later Read keeps.
    if (!IsWorkId(workId) || !IsSafeFileName(fileName)) {
        error.message = "not a work id and a file name the record can hold";
        return false;
    }
    return AppendLocked(folder / PathFromUtf8(kRecordFileName), kHeader,
                        workId + "\t" + fileName + "\n", error);
}

std::map<std::string, std::string> FolderRecord::TaggedButUnrecorded(
    const std::filesystem::path& folder) const {
    std::map<std::string, std::string> found;
    std::error_code error;
    // A folder that cannot be listed, or an error partway through, ends the scan with what was
    // found so far.
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = Utf8FromPath(entry->path().filename());
        std::string kindError;
        // The cheap checks come first: an unsafe name, or one the record gives some work, is
        // skipped before its kind is looked up or its tag read.
        if (!IsSafeFileName(name) || works_.contains(text::CaselessKey(name)) ||
            KindOf(entry->path(), kindError) != EntryKind::File) {
            continue;
        }
        const std::optional<TagFields> tag = ReadTag(entry->path());
        // A tag whose work is already recorded adds nothing, so only works the record lacks are
        // returned.
        if (tag && IsWorkId(tag->workId) && !names_.contains(tag->workId)) {
            found.emplace(tag->workId, name);  // the first name seen, should two hold it
        }
    }
    return found;
}

}  // namespace brelloq::download
