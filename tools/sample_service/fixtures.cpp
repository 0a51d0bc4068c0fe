/*
 * Turns JSON fixture files into Singer values with nlohmann::json. ReadSingerFiles lists a
 * folder's .json files, sorts them and hands each to ReadSingerFile, which parses it and builds
 * the Singer through ReadSinger and ReadWork. Every error, whether from the parser, a type
 * mismatch or a range check, is rethrown as std::runtime_error prefixed with the file's path.
 */
#include "fixtures.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace brelloq::sample {
namespace {

using nlohmann::json;

// A string field; numbers are taken as their digits, since ids often get written as such.
std::string Text(const json& object, const char* key, std::string fallback = {}) {
    const auto found = object.find(key);
    if (found == object.end()) {
        return fallback;
    }
    // For example, "workid": 900000001 becomes "900000001". A floating-point value or any other
    // non-string makes get<std::string> throw, and ReadSingerFile reports that with the file name.
    if (found->is_number_integer()) {
        return std::to_string(found->get<long long>());
    }
    return found->get<std::string>();
}

// Bodies are built in memory for every request; larger sizes are surely mistakes.
constexpr std::size_t kLargestMedia = std::size_t{1} << 30;

std::optional<std::size_t> MediaSize(const json& object) {
    const auto found = object.find("mediaSize");
    if (found == object.end()) {
        return std::nullopt;
    }
    // get<long long> throws for a non-number. The bound includes 1 GiB itself, so 1073741824
    // passes and 1073741825 is rejected.
    const auto size = found->get<long long>();
    if (size < 0 || static_cast<unsigned long long>(size) > kLargestMedia) {
        throw std::runtime_error("\"mediaSize\" must be 0 to 1 GiB");
    }
    return static_cast<std::size_t>(size);
}

Work ReadWork(const json& object) {
    Work work;
    work.hasWorkId = object.value("hasWorkId", true);
    work.workId = Text(object, "workid");
    work.songName = Text(object, "songname");
    work.video = object.value("video", false);
    // The fallback is whatever a default Work holds, so an absent key keeps that default.
    work.singer = Text(object, "singer", work.singer);
    work.description = Text(object, "description", work.description);
    work.mediaSize = MediaSize(object);
    return work;
}

Singer ReadSinger(const json& object) {
    Singer singer;
    singer.id = Text(object, "id");
    if (singer.id.empty()) {
        throw std::runtime_error("no \"id\"");
    }
    singer.userId = Text(object, "userId");
    singer.homepageHasMarker = object.value("homepageHasMarker", true);
    singer.nickname = Text(object, "nickname");
    singer.pageSize = object.value("pageSize", 20);
    if (singer.pageSize <= 0) {
        throw std::runtime_error("\"pageSize\" must be positive");
    }
    // value yields an empty array when "works" is absent, so the loop then adds nothing.
    for (const json& work : object.value("works", json::array())) {
        singer.works.push_back(ReadWork(work));
    }
    if (const auto generate = object.find("generate"); generate != object.end()) {
        const int start = generate->value("start", 0);
        // count is required, since at throws when it is missing. With start 0 and count 2020, the
        // loop appends RealisticWork(0) through RealisticWork(2019); a count of zero or less adds
        // nothing.
        const int count = generate->at("count").get<int>();
        const std::optional<std::size_t> mediaSize = MediaSize(*generate);
        const auto video = generate->find("video");
        for (int i = start; i < start + count; ++i) {
            Work work = RealisticWork(i);
            work.mediaSize = mediaSize;
            // When "video" is present it replaces the value RealisticWork chose; otherwise that
            // value stays.
            if (video != generate->end()) {
                work.video = video->get<bool>();
            }
            singer.works.push_back(std::move(work));
        }
    }
    return singer;
}

}  // namespace

Singer ReadSingerFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error(file.string() + ": cannot be opened");
    }
    try {
        return ReadSinger(json::parse(in));
    } catch (const std::exception& error) {
        throw std::runtime_error(file.string() + ": " + error.what());
    }
}

std::vector<Singer> ReadSingerFiles(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    try {
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            // The extension test is exact and case-sensitive, so a .JSON file is not read.
            if (entry.is_regular_file() && entry.path().extension() == ".json") {
                files.push_back(entry.path());
            }
        }
    } catch (const std::filesystem::filesystem_error& error) {
        throw std::runtime_error(dir.string() + ": " + error.what());
    }
    // directory_iterator yields no set order, so the paths are sorted to give the same list of
    // singers on every run.
    std::sort(files.begin(), files.end());
    std::vector<Singer> singers;
    for (const auto& file : files) {
        singers.push_back(ReadSingerFile(file));
    }
    return singers;
}

}  // namespace brelloq::sample
