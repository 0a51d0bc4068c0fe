#pragma once

// What is known about the server's file a part was begun from: its validator and size,
// kept beside the part in NAME.mp3.part.info, so that a resumption can ask for the rest of
// that file and no other.

#include <cstdint>
#include <optional>
#include <string>

#include "service/http_client.h"

namespace brelloq::download {

struct PartInfo {
    std::string etag;
    std::string lastModified;
    std::optional<std::uint64_t> total;

    // What If-Range can carry: a strong ETag, else the date; empty when there is neither.
    std::string Validator() const;

    // "etag …", "last-modified …", "total …" lines; Parse reads them back, ignoring what it
    // does not know.
    std::string Serialized() const;
    static PartInfo Parse(const std::string& text);
};

// A 206 that is the rest of the part: from where the part ends (`have` bytes), to the file's
// end, of the file the part was begun from.
bool FitsThePart(const CurlHttpClient::DownloadAnswer& answer, std::uint64_t have,
                 const PartInfo& info);

}  // namespace brelloq::download
