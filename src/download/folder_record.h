#pragma once

// What a folder holds, by work id: the record a saving keeps beside the recordings it
// saves, so that a recording saved once is known again whatever the list or the name
// template would name it now.
//
// The record is `brelloq-saved.tsv` in the folder, UTF-8: comment lines begin with '#',
// every other line is a work id, a tab and the file's name, and ends with a line break.
// A line is appended, under a lock (AppendLocked), right after each file takes its name;
// a line that is not whole or not well formed is passed over, and where lines disagree
// the later one holds (a work's latest name; a name's latest work).

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "download/part_file.h"

namespace brelloq::download {

inline constexpr std::string_view kRecordFileName = "brelloq-saved.tsv";

class FolderRecord {
  public:
    // The record of `folder`; empty when it has none or it cannot be read.
    static FolderRecord Read(const std::filesystem::path& folder);
    // The record of a record file's text.
    static FolderRecord Parse(std::string_view text);

    // The name the record gives `workId`'s file; empty when it names none.
    std::string NameOf(const std::string& workId) const;
    // Work id to file name, for every work recorded.
    const std::map<std::string, std::string>& Names() const { return names_; }

    // Appends the line of `workId` saved as `fileName` to the record in `folder`.
    static bool Append(const std::filesystem::path& folder, const std::string& workId,
                       const std::string& fileName, LocalError& error);

    // The works this folder holds that the record does not name yet: the recordings of the
    // program's tag (tags.h) whose work id the record lacks, work id to file name. Reads the
    // tags of the folder's ".mp3" files that the record names for no work.
    std::map<std::string, std::string> TaggedButUnrecorded(
        const std::filesystem::path& folder) const;

  private:
    void Note(std::string workId, std::string fileName);

    std::map<std::string, std::string> names_;  // work id -> file name
    std::map<std::string, std::string> works_;  // caseless key of a file name -> work id
};

}  // namespace brelloq::download
