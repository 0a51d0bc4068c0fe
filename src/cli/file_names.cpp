/*
 * Turns song names into file names. Bytes forbidden on Windows or Linux become '_', trailing dots
 * and spaces are dropped, and names that clash when case is folded get the work id as a suffix.
 * FileNameOf fits a stem and an extension into kMaxFileNameBytes, cutting only where a UTF-8
 * character starts, and guards against Windows device names. ExtensionOf picks the extension from
 * the media address.
 */
#include "cli/file_names.h"

#include <array>
#include <map>

#include "text/text.h"

namespace brelloq::cli {
namespace {

std::string Sanitized(std::string_view name) {
    constexpr std::string_view kForbidden = "\\/:*?\"<>|";
    std::string safe(name);
    for (char& c : safe) {
        // Bytes from 0x80 upward are left alone, so multibyte UTF-8 characters pass through
        // unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || kForbidden.find(c) != std::string_view::npos) {
            c = '_';
        }
    }
    return safe;
}

std::string WithoutTrailingDotsAndSpaces(std::string name) {
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
        name.pop_back();
    }
    return name;
}

// At most `limit` bytes, cut before a UTF-8 character rather than through it.
std::string CutBetweenCharacters(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    std::size_t end = limit;
    // Steps back over continuation bytes (10xxxxxx). For "aé", where é is C3 A9, and a limit of 2:
    // text[2] is A9, so end becomes 1 and only "a" is kept.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

bool IsReservedDeviceName(std::string_view head) {
    // Trailing spaces are ignored, so "nul " still counts as reserved.
    while (!head.empty() && head.back() == ' ') {
        head.remove_suffix(1);
    }
    std::string lower;
    for (char c : head) {
        lower += text::FoldCase(c);
    }
    static constexpr std::array<std::string_view, 4> kPlain = {"con", "prn", "aux", "nul"};
    for (std::string_view name : kPlain) {
        if (lower == name) {
            return true;
        }
    }
    // Case is folded first, so "Lpt7" is reserved as "lpt7"; "com0" and "com10" are not reserved.
    return lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) &&
           lower[3] >= '1' && lower[3] <= '9';
}

}  // namespace

std::vector<FileStem> PlanFileStems(const std::vector<NamedRow>& rows) {
    std::vector<FileStem> stems;
    std::vector<std::string> keys;  // the base as a file system that ignores case sees it
    std::map<std::string, int> uses;
    for (const NamedRow& row : rows) {
        std::string base = WithoutTrailingDotsAndSpaces(Sanitized(row.name));
        if (base.empty()) {
            base = WithoutTrailingDotsAndSpaces(Sanitized(row.workId));
        }
        // A row whose name and work id both sanitise to nothing still gets a usable base.
        if (base.empty()) {
            base = "recording";
        }
        std::string key;
        for (char c : base) {
            key += text::FoldCase(c);
        }
        ++uses[key];
        keys.push_back(std::move(key));
        stems.push_back({std::move(base), {}});
    }
    for (std::size_t i = 0; i < stems.size(); ++i) {
        // Every row that shares a key gets the suffix, the first one included, so a name does not
        // depend on row order. For example, "Song" and "song" become "Song (a1)" and "song (b2)".
        if (uses[keys[i]] > 1) {
            stems[i].suffix = " (" + Sanitized(rows[i].workId) + ")";
        }
    }
    return stems;
}

std::string ExtensionOf(std::string_view address) {
    const std::size_t query = address.find_first_of("?#");
    if (query != std::string_view::npos) {
        address = address.substr(0, query);
    }
    const std::size_t slash = address.rfind('/');
    const std::size_t dot = address.rfind('.');
    // A dot before the last slash belongs to the host or a folder, as with a host name followed by
    // a path without an extension; that case gives .mp3.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return ".mp3";
    }
    const std::string_view extension = address.substr(dot);
    // The dot is counted in the length, so ".a" up to ".abcde" pass, while ".abcdef" is too long.
    const bool plausible = extension.size() >= 2 && extension.size() <= 6 &&
                           extension.find_first_not_of(
                               ".abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") ==
                               std::string_view::npos;
    return plausible ? std::string(extension) : ".mp3";
}

std::string FileNameOf(const FileStem& stem, std::string_view extension) {
    // One byte is kept for the '_' a reserved name may need.
    const std::size_t budget = kMaxFileNameBytes - 1 - stem.suffix.size() - extension.size();
    // For example, a suffix " (12345)" and ".mp3" leave 120 - 1 - 8 - 4 = 107 bytes for the base.
    // Trimming again drops any dots or spaces that the cut leaves at the end.
    std::string name = WithoutTrailingDotsAndSpaces(CutBetweenCharacters(stem.base, budget));
    if (name.empty()) {
        name = "_";
    }
    name += stem.suffix;
    const std::size_t dot = name.find('.');
    // Only the part before the first dot is tested, and the '_' goes just before that dot: "CON"
    // gives "CON_.mp3", and "aux.live" gives "aux_.live.mp3".
    if (IsReservedDeviceName(std::string_view(name).substr(0, dot))) {
        name.insert(dot == std::string::npos ? name.size() : dot, "_");
    }
    return name + std::string(extension);
}

}  // namespace brelloq::cli
