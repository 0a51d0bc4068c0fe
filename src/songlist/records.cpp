#include "songlist/records.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "ports/program_texts.h"
#include "service/song_walk.h"
#include "songlist/column_fill.h"

namespace brelloq {
namespace {

struct Span {
    std::size_t begin;
    std::size_t end;
};

// The bounds of a capture's literal pattern, LITERAL(.*?)CLOSER, as in column_fill.h.
struct Pattern {
    std::string_view opening;
    std::string_view closer;
};

Pattern Literals(std::string_view pattern) {
    const std::size_t group = pattern.find("(.*?)");
    return {pattern.substr(0, group), pattern.substr(group + 5)};
}

// Where every capture of the pattern stands in `page`, left to right without overlaps, as
// the column fill takes them: from each opening to the first closer after it (a page is
// one line, so no line break stops it).
std::vector<Span> Captures(std::string_view page, Pattern pattern) {
    std::vector<Span> found;
    std::size_t from = 0;
    while (true) {
        const std::size_t at = text::FindBytes(page, pattern.opening, from);
        if (at == std::string_view::npos) {
            break;
        }
        const std::size_t begin = at + pattern.opening.size();
        const std::size_t end = text::FindBytes(page, pattern.closer, begin);
        if (end == std::string_view::npos) {
            break;
        }
        found.push_back({begin, end});
        from = end + pattern.closer.size();
    }
    return found;
}

// The end of the string that begins at `from` (just past its opening quote): where its
// closing quote stands, or the page's size. A quote comes before any backslash in most
// strings, and no GB18030 character holds one, so it ends the string at once; a backslash
// escapes the next byte unless it is the second byte of a GB18030 character, which the
// characters before it, read from the string's start, tell.
std::size_t StringEnd(std::string_view page, std::size_t from) {
    const auto* const bytes = reinterpret_cast<const unsigned char*>(page.data());
    const std::size_t size = page.size();
    std::size_t at = from;  // a character's first byte
    while (at < size) {
        const std::size_t quote = std::min(page.find('"', at), size);
        const void* escape = std::memchr(bytes + at, '\\', quote - at);
        if (escape == nullptr) {
            return quote;
        }
        const auto backslash =
            static_cast<std::size_t>(static_cast<const unsigned char*>(escape) - bytes);
        while (at < backslash) {
            const unsigned char c = bytes[at];
            if (c >= 0x81 && c <= 0xFE) {  // two bytes, or four
                at += at + 1 < size && bytes[at + 1] >= '0' && bytes[at + 1] <= '9' ? 4 : 2;
            } else {
                ++at;
            }
        }
        if (at == backslash) {
            at += 2;  // an escape: the byte after it is the string's
        }
    }
    return size;
}

// The objects not nested in another object: the song list's records. Strings are skipped
// (a brace inside a name is no bound), and so are the bytes of GB18030 characters, whose
// second byte may be a backslash. A record the page cuts off runs to its end.
std::vector<Span> RecordSpans(std::string_view page) {
    std::vector<Span> spans;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < page.size(); ++i) {
        const auto c = static_cast<unsigned char>(page[i]);
        if (c >= 0x81 && c <= 0xFE) {  // outside a string: passed over as in one
            i += i + 1 < page.size() && page[i + 1] >= '0' && page[i + 1] <= '9' ? 3 : 1;
        } else if (c == '"') {
            i = StringEnd(page, i + 1);
        } else if (c == '{') {
            if (depth++ == 0) {
                start = i;
            }
        } else if (c == '}' && depth > 0 && --depth == 0) {
            spans.push_back({start, i + 1});
        }
    }
    if (depth > 0) {
        spans.push_back({start, page.size()});
    }
    return spans;
}

// The record holding the capture, as an index into `spans` (in page order); nothing when
// it stands outside every record.
std::optional<std::size_t> RecordOf(const std::vector<Span>& spans, const Span& capture) {
    const auto after =
        std::upper_bound(spans.begin(), spans.end(), capture.begin,
                         [](std::size_t at, const Span& span) { return at < span.begin; });
    if (after == spans.begin()) {
        return std::nullopt;
    }
    const auto record = std::prev(after);
    if (capture.end > record->end) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(record - spans.begin());
}

// A capture as the list's column shows it: format words rewritten, as the window's page
// buffer has them.
Text CellText(std::string_view page, const Span& capture) {
    Text cell(page.substr(capture.begin, capture.end - capture.begin));
    if (cell.find_first_of("ni") != Text::npos) {
        service::RewriteFormatWords(cell);
    }
    return cell;
}

}  // namespace

void RecordRows::AddPage(std::string_view page) {
    static const Pattern kName = Literals(kSongNamePattern);
    static const Pattern kWorkId = Literals(kWorkIdPattern);
    static const Pattern kFormat = Literals(kFormatPattern);
    const std::vector<Span> records = RecordSpans(page);
    struct Held {
        int names = 0;
        std::vector<Span> workIds;
        std::optional<Span> format;
    };
    std::vector<Held> held(records.size());
    const std::vector<Span> names = Captures(page, kName);
    for (const Span& name : names) {
        if (const auto record = RecordOf(records, name)) {
            ++held[*record].names;
        }
    }
    for (const Span& workId : Captures(page, kWorkId)) {
        if (const auto record = RecordOf(records, workId)) {
            held[*record].workIds.push_back(workId);
        }
    }
    for (const Span& format : Captures(page, kFormat)) {
        if (const auto record = RecordOf(records, format); record && !held[*record].format) {
            held[*record].format = format;
        }
    }
    for (const Span& name : names) {
        RecordRow row;
        row.name = CellText(page, name);
        const auto record = RecordOf(records, name);
        if (!record) {
            row.unpaired = "it stands outside every record of the song list";
        } else if (held[*record].names > 1 || held[*record].workIds.size() > 1) {
            row.unpaired = "its record on the song list holds more than one song";
        } else if (held[*record].workIds.empty()) {
            row.unpaired = "its record on the song list has no work id";
        } else {
            row.paired = true;
            row.workId = CellText(page, held[*record].workIds.front());
            row.video =
                held[*record].format && CellText(page, *held[*record].format) == texts::VideoWord();
        }
        rows_.push_back(std::move(row));
    }
}

void RecordRows::AddBuffer(std::string_view buffer) {
    while (!buffer.empty()) {
        const std::size_t end = buffer.find("\r\n");
        AddPage(buffer.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        buffer.remove_prefix(end + 2);
    }
}

std::vector<RecordRow> RowsOfList(std::vector<RecordRow> records,
                                  const std::vector<Recording>& list) {
    bool same = records.size() == list.size();
    for (std::size_t i = 0; same && i < list.size(); ++i) {
        same = records[i].name == list[i].name;
    }
    if (same) {
        return records;
    }
    std::vector<RecordRow> refused(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        refused[i].name = list[i].name;
        refused[i].unpaired = "the song list could not be read record by record";
    }
    return refused;
}

}  // namespace brelloq
