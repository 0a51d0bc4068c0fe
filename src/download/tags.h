#pragma once

// Tags inside saved recordings, with TagLib: an ID3v2.3 tag before the service's audio, so
// that a phone's player, Windows Explorer, Windows Media Player and Linux players show the
// song and the singer. Text frames are ISO-8859-1 where their text is plain Latin-1 and
// UTF-16 otherwise (ID3v2.3 has no UTF-8); no ID3v1 tag is written. Texts are UTF-8. Any
// thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brelloq::download {

// What a tag says of a recording. Empty fields are left out.
struct TagFields {
    std::string title;   // TIT2: the song's name
    std::string singer;  // TPE1
    std::string workId;  // TXXX "Work ID"
    std::string page;    // WOAF: the recording's page on the service
};

// The description of the TXXX frame that holds the work id.
inline constexpr std::string_view kWorkIdFrame = "Work ID";

// `audio` (a whole file as the service sent it) with the tag in front: the audio's own
// bytes follow the tag unchanged (an ID3v2 tag the service put at its start is replaced).
// Nothing when TagLib cannot read `audio` as MPEG audio.
std::optional<std::string> Tagged(std::string_view audio, const TagFields& fields);

// The fields of the ID3v2 tag at the start of the file at `path`; nothing when there is no
// such tag, no such file, or a tag over 64 KiB (not one the program writes). Reads the tag
// alone, not the audio.
std::optional<TagFields> ReadTag(const std::filesystem::path& path);

// The bytes after the ID3v2 tag at the start of `file` (all of it when there is none).
std::string_view WithoutTag(std::string_view file);

}  // namespace brelloq::download
