#include "download/folder_names.h"

#include <set>

#include "download/file_names.h"
#include "text/charset.h"

namespace brelloq::download {

FolderNames NameRowsInFolder(const std::vector<RecordRow>& rows, const NameTemplate& names,
                             const std::string& singer, const std::filesystem::path& folder) {
    FolderNames planned;
    planned.record = FolderRecord::Read(folder);
    planned.tagged = planned.record.TaggedButUnrecorded(folder);
    auto knownName = [&](const std::string& workId) {
        const std::string recorded = planned.record.NameOf(workId);
        if (!recorded.empty()) {
            return recorded;
        }
        const auto tagged = planned.tagged.find(workId);
        return tagged == planned.tagged.end() ? std::string() : tagged->second;
    };

    // Names are planned over the rows that can be saved: a damaged record moves no other
    // row's name.
    std::vector<NamedRow> named;
    std::vector<std::size_t> plannedAt(rows.size(), 0);
    std::set<std::string> listed;  // the work ids of those rows
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].paired) {
            continue;
        }
        const std::string workId = Utf8(rows[i].workId);
        const NameFields fields{.title = Utf8(rows[i].name),
                                .singer = singer,
                                .id = workId,
                                .index = std::to_string(i + 1)};
        plannedAt[i] = named.size();
        // Should the list hold a work twice, its first row alone keeps the folder's name.
        const bool first = listed.insert(workId).second;
        named.push_back({names.Render(fields), workId, first ? knownName(workId) : ""});
    }
    // The names the folder gives recordings that are not in this list.
    std::vector<std::string> claimed;
    const std::map<std::string, std::string>* sources[] = {&planned.record.Names(),
                                                           &planned.tagged};
    for (const auto* known : sources) {
        for (const auto& [workId, name] : *known) {
            if (!listed.contains(workId)) {
                claimed.push_back(name);
            }
        }
    }
    const std::vector<std::string> fileNames = PlanFileNames(named, claimed);
    planned.names.resize(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        planned.names[i] = rows[i].paired ? fileNames[plannedAt[i]] : Utf8(rows[i].name);
    }
    return planned;
}

}  // namespace brelloq::download
