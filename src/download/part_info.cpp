/*
 * Records what a part was begun from as text and checks whether a partial answer continues it.
 * Serialized writes one "key value" line per known field, and Parse reads those lines back. Parse
 * skips unknown lines and malformed totals. FitsThePart compares an answer's range with the bytes
 * held and the stored total.
 */
#include "download/part_info.h"

#include <string_view>

namespace brelloq::download {

std::string PartInfo::Validator() const {
    // A weak ETag, marked "W/", falls back to the date, which may itself be empty.
    return !etag.empty() && !etag.starts_with("W/") ? etag : lastModified;
}

std::string PartInfo::Serialized() const {
    std::string text;
    if (!etag.empty()) {
        text += "etag " + etag + "\n";
    }
    if (!lastModified.empty()) {
        text += "last-modified " + lastModified + "\n";
    }
    if (total) {
        text += "total " + std::to_string(*total) + "\n";
    }
    return text;
}

PartInfo PartInfo::Parse(const std::string& text) {
    PartInfo info;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string_view line(text.data() + start, end - start);
        if (line.starts_with("etag ")) {
            info.etag = line.substr(5);
        } else if (line.starts_with("last-modified ")) {
            info.lastModified = line.substr(14);
        } else if (line.starts_with("total ")) {
            std::uint64_t total = 0;
            // The total must have 1 to 19 digits, so it cannot overflow 64 bits; "total 123" gives
            // 123, while "total " or "total 12x" leaves total unset.
            bool digits = line.size() > 6 && line.size() < 26;
            for (char c : line.substr(6)) {
                digits = digits && c >= '0' && c <= '9';
                total = total * 10 + static_cast<std::uint64_t>(c - '0');
            }
            if (digits) {
                info.total = total;
            }
        }
        start = end + 1;
    }
    return info;
}

bool FitsThePart(const CurlHttpClient::DownloadAnswer& answer, std::uint64_t have,
                 const PartInfo& info) {
    // The range must start at `have` and reach the file's last byte: with have 100 and total 500,
    // only 100-499/500 passes.
    if (!answer.rangeFirst || !answer.rangeLast || !answer.rangeTotal ||
        *answer.rangeFirst != have || *answer.rangeLast + 1 != *answer.rangeTotal ||
        *answer.rangeFirst > *answer.rangeLast) {
        return false;
    }
    if (info.total && *info.total != *answer.rangeTotal) {
        return false;
    }
    // Content-Length, when sent, must equal the range's length.
    return !answer.contentLength || *answer.contentLength == *answer.rangeLast - have + 1;
}

}  // namespace brelloq::download
