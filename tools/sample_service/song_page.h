#pragma once

// The song-list pages of the sample service, written the way the real service writes
// them: a JSON array of works, every non-ASCII character escaped as \uXXXX (lower-case
// digits, surrogate pairs above U+FFFF) and every "/" as "\/".

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brelloq::sample {

struct Work {
    std::string workId;    // digits, as the service gives them
    std::string songName;  // UTF-8
    bool video = false;
    bool hasWorkId = true;  // a damaged record without its "workid" field
    std::string singer = "\xE5\x91\xA8\xE6\x9D\xB0\xE4\xBC\xA6";                   // UTF-8
    std::string description = "\xE5\xA5\xBD\xE5\x90\xAC\xE7\x9A\x84\xE6\xAD\x8C";  // UTF-8
    // Bytes of the work's audio (see MediaBody); none: a size between 8 KiB and 4 MiB
    // derived from the work id.
    std::optional<std::size_t> mediaSize;
};

// A JSON string body (without its quotes) escaped like the service does.
std::string EscapeLikeService(std::string_view utf8);

// One page: "[{...},{...}]"; an empty span gives "[]".
std::string SongListPage(std::span<const Work> works);

// A realistic work for benchmarks and bulk singers: a Chinese name and a long Chinese
// description, about 1.5 kB of JSON with about 75 escapes. `index` varies the text.
Work RealisticWork(int index);

}  // namespace brelloq::sample
