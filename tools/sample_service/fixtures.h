#pragma once

// Singers described in JSON files, the sample service's fixtures:
//
//   {"id": "48151623", "userId": "48151623", "homepageHasMarker": true,
//    "nickname": "小雨同学", "pageSize": 20,
//    "works": [{"workid": "900000001", "songname": "晴天", "video": false},
//              {"songname": "no id here", "hasWorkId": false}],
//    "generate": {"count": 2020, "start": 0}}
//
// Only "id" is required. A work may also name its "singer" and "description". "generate"
// appends RealisticWork(start) .. RealisticWork(start + count - 1) after the listed works.

#include <filesystem>
#include <vector>

#include "sample_service.h"

namespace brelloq::sample {

// Throws std::runtime_error naming the file when it cannot be read or is not a singer.
Singer ReadSingerFile(const std::filesystem::path& file);

// Every *.json file in `dir`, in file-name order.
std::vector<Singer> ReadSingerFiles(const std::filesystem::path& dir);

}  // namespace brelloq::sample
