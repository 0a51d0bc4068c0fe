// What a saving reads of a folder and writes into a file, over arbitrary bytes: the record
// (only plain names and work ids come out of it) and the tag put before the service's
// audio (no crash in TagLib, and the audio after the tag is the audio as it came).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "download/file_names.h"
#include "download/folder_record.h"
#include "download/tags.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brelloq::download;
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    const FolderRecord record = FolderRecord::Parse(bytes);
    for (const auto& [workId, name] : record.Names()) {
        if (workId.empty() || !IsSafeFileName(name) || record.NameOf(workId) != name) {
            std::fprintf(stderr, "the record gave a name no saving could\n");
            std::abort();
        }
    }

    const std::optional<std::string> tagged =
        Tagged(bytes, {.title = "晴天", .singer = "x", .workId = "1", .page = "http://a/"});
    if (tagged && !bytes.starts_with("ID3") && WithoutTag(*tagged) != bytes) {
        std::fprintf(stderr, "the audio after the tag is not the audio that came\n");
        std::abort();
    }
    return 0;
}
