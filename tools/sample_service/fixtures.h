#pragma once

// Singers described in JSON files, the sample service's fixtures:
//
//   {"id": "48151623", "userId": "48151623", "homepageHasMarker": true,
//    "nickname": "小雨同学", "pageSize": 20,
//    "works": [{"workid": "900000001", "songname": "晴天", "video": false},
//              {"workid": "900000002", "songname": "稻香", "mediaSize": 65536},
//              {"songname": "no id here", "hasWorkId": false}],
//    "generate": {"count": 2020, "start": 0, "mediaSize": 1048576, "video": false}}
//
// Only "id" is required. A work may also name its "singer" and "description", and fix the
// bytes of its audio with "mediaSize" (0 to 1 GiB; without it the size comes from the work
// id, see Work::mediaSize). "generate" appends RealisticWork(start) ..
// RealisticWork(start + count - 1) after the listed works; its "mediaSize" applies to each
// of them, and its "video", when given, replaces RealisticWork's mix of audio and video.

#include <filesystem>
#include <vector>

#include "sample_service.h"

namespace brelloq::sample {

// Throws std::runtime_error naming the file when it cannot be read or is not a singer.
Singer ReadSingerFile(const std::filesystem::path& file);

// Every *.json file in `dir`, in file-name order.
std::vector<Singer> ReadSingerFiles(const std::filesystem::path& dir);

}  // namespace brelloq::sample
