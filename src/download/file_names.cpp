/*
 * Turns each row's name into a file name that the common file systems all accept, then plans the
 * whole list at once so that no two names meet. PlanFileNames works in two passes. The first pass
 * derives each row's plain name and counts, by caseless key, how often each plain, kept or claimed
 * name occurs. The second pass gives the id suffix to a row whose plain name is counted more than
 * once, then adds a number until its key is new to the taken set. Every candidate goes through
 * NameOf, so each try is cut and guarded against device names in the same way.
 */
#include "download/file_names.h"

#include <array>
#include <map>
#include <set>

#include "text/text.h"
#include "text/unicode_fold.h"

namespace brelloq::download {
namespace {

// A work id in a suffix is cut to this, so that a long one leaves room for the name.
constexpr std::size_t kMaxIdBytes = 40;

}  // namespace

// Works byte by byte. The bytes of a UTF-8 sequence are all 0x80 or above, so they match neither
// the control range nor the forbidden set and pass unchanged.
std::string WithSafeCharacters(std::string_view name) {
    constexpr std::string_view kForbidden = "\\/:*?\"<>|";
    std::string safe(name);
    for (char& c : safe) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || kForbidden.find(c) != std::string_view::npos) {
            c = '_';
        }
    }
    return safe;
}

namespace {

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
    // Steps back over continuation bytes (10xxxxxx) so that the cut falls before a character's
    // first byte; text[end] is in range because size exceeds limit here. Example: limit 5 on
    // "abcdé", where é takes bytes 4 and 5: text[5] is a continuation byte, so end becomes 4 and
    // the result is "abcd".
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

// The whole name for a base and a suffix: the base cut so that base, suffix, a '_' for a
// reserved name and the extension fit in kMaxFileNameBytes.
std::string NameOf(const std::string& base, const std::string& suffix) {
    // room keeps one byte back for the '_' a reserved name may need: 120 minus 4 minus 1 gives
    // 115. A suffix of 115 bytes or more leaves the base no budget, so it becomes "_" and the
    // second cut trims the suffix instead.
    const std::size_t room = kMaxFileNameBytes - kAudioExtension.size() - 1;
    const std::size_t budget = suffix.size() < room ? room - suffix.size() : 0;
    std::string name = WithoutTrailingDotsAndSpaces(CutBetweenCharacters(base, budget));
    if (name.empty()) {
        name = "_";
    }
    name = CutBetweenCharacters(name + suffix, room);
    // The '_' goes before the first dot, so "aux.live" becomes "aux_.live"; the byte kept back in
    // room lets it still fit.
    if (IsReservedName(name)) {
        const std::size_t dot = std::min(name.find('.'), name.size());
        name = name.substr(0, dot) + "_" + name.substr(dot);
    }
    return name + std::string(kAudioExtension);
}

std::string IdSuffix(const std::string& workId) {
    // An empty work id gives no suffix at all, so rows without an id are told apart only by the
    // numbered suffix.
    const std::string id = CutBetweenCharacters(WithSafeCharacters(workId), kMaxIdBytes);
    return id.empty() ? std::string() : " (" + id + ")";
}

}  // namespace

bool IsReservedName(std::string_view fileName) {
    // Only the part before the first dot counts, with trailing spaces dropped and each byte
    // folded. So "Con .mp3" and "NUL.tar.mp3" are both reserved.
    std::string_view head = fileName.substr(0, fileName.find('.'));
    while (!head.empty() && head.back() == ' ') {
        head.remove_suffix(1);
    }
    std::string lower;
    for (char c : head) {
        lower += text::FoldCase(c);
    }
    static constexpr std::array<std::string_view, 6> kPlain = {"con", "prn",    "aux",
                                                               "nul", "conin$", "conout$"};
    for (std::string_view name : kPlain) {
        if (lower == name) {
            return true;
        }
    }
    if (!lower.starts_with("com") && !lower.starts_with("lpt")) {
        return false;
    }
    // What follows the prefix must be exactly one ASCII digit or one of the three two-byte
    // sequences. So "com1" is reserved, but "com10" and "comic" are not.
    const std::string_view digit = std::string_view(lower).substr(3);
    // COM0-9, LPT0-9, and the superscript digits ¹ ² ³ Windows counts as well.
    return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" ||
           digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

std::vector<std::string> PlanFileNames(const std::vector<NamedRow>& rows,
                                       const std::vector<std::string>& claimed) {
    std::vector<std::string> bases;
    std::vector<std::string> names;
    std::map<std::string, int> uses;  // by the key of the plain name
    std::set<std::string> taken;
    // Claimed names are counted and taken before any row. A plain name equal to one of them gets
    // its id suffix, and no numbered try can land on one.
    for (const std::string& name : claimed) {
        ++uses[text::CaselessKey(name)];
        taken.insert(text::CaselessKey(name));
    }
    for (const NamedRow& row : rows) {
        // Falls back from the name to the work id, then to "recording", so every base reaching
        // NameOf is non-empty.
        std::string base = WithoutTrailingDotsAndSpaces(WithSafeCharacters(row.name));
        if (base.empty()) {
            base = WithoutTrailingDotsAndSpaces(WithSafeCharacters(row.workId));
        }
        if (base.empty()) {
            base = "recording";
        }
        names.push_back(NameOf(base, {}));
        ++uses[text::CaselessKey(names.back())];
        bases.push_back(std::move(base));
        if (!row.kept.empty()) {
            // Kept names are counted as well, so a plain name equal to another row's kept name is
            // suffixed too.
            ++uses[text::CaselessKey(row.kept)];
            taken.insert(text::CaselessKey(row.kept));
        }
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].kept.empty()) {
            names[i] = rows[i].kept;
            continue;
        }
        std::string suffix;
        // A count above one means another row, a kept name or a claimed name shares this plain
        // name. Every such row gets the id suffix, the first one as well.
        if (uses[text::CaselessKey(names[i])] > 1) {
            suffix = IdSuffix(rows[i].workId);
            names[i] = NameOf(bases[i], suffix);
        }
        // Rows earlier in the list take their names first. Example: two rows named Song with work
        // id 7 both become "Song (7).mp3"; the insert fails for the second, which becomes "Song
        // (7) (2).mp3".
        for (int n = 2; !taken.insert(text::CaselessKey(names[i])).second; ++n) {
            names[i] = NameOf(bases[i], suffix + " (" + std::to_string(n) + ")");
        }
    }
    return names;
}

bool IsSafeFileName(std::string_view fileName) {
    // The length limit here is 255 bytes for the whole name, looser than kMaxFileNameBytes.
    if (fileName.size() > 255 || !fileName.ends_with(kAudioExtension)) {
        return false;
    }
    const std::string_view stem = fileName.substr(0, fileName.size() - kAudioExtension.size());
    // WithSafeCharacters leaving the name unchanged means it held no forbidden or control byte, a
    // tab included.
    return !stem.empty() && WithSafeCharacters(fileName) == fileName &&
           WithoutTrailingDotsAndSpaces(std::string(stem)) == stem && !IsReservedName(fileName);
}

}  // namespace brelloq::download
