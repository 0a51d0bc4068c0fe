#pragma once

// The names a saving gives its rows' files in one folder: a recording the folder already
// holds (by its record, or by the work id in its tag) keeps the name it has there; every
// other row is named by the template (name_template.h) and planned around those names
// (file_names.h).

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "download/folder_record.h"
#include "download/name_template.h"
#include "songlist/records.h"

namespace brelloq::download {

struct FolderNames {
    // One per row: the file's name; for a row not paired with a work id, its song's name.
    std::vector<std::string> names;
    FolderRecord record;  // the folder's record as the saving began
    // Works the folder holds by their tag alone, work id to file name: not recorded yet.
    std::map<std::string, std::string> tagged;

    // Whether the record lacks the line of row `row`'s work under its name.
    bool Unrecorded(const std::string& workId, std::size_t row) const {
        return record.NameOf(workId) != names[row];
    }
};

// `singer` is the singer's name (UTF-8, empty when not known); {index} is a row's position
// in `rows`, the first being 1.
FolderNames NameRowsInFolder(const std::vector<RecordRow>& rows, const NameTemplate& names,
                             const std::string& singer, const std::filesystem::path& folder);

}  // namespace brelloq::download
