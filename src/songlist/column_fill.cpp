#include "songlist/column_fill.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include <re2/re2.h>

#include "ports/program_texts.h"
#include "service/song_walk.h"

namespace brelloq {
namespace {

// The literal text every match of `pattern` begins with: its bytes before the first
// character with a meaning in a pattern.
std::string_view LiteralPrefix(std::string_view pattern) {
    return pattern.substr(0, pattern.find_first_of("\\.^$|?*+()[]{}"));
}

// Finds a literal in a text, from a position on: glibc's memmem where there is one (it
// skips ahead by whole words), a Boyer-Moore-Horspool search elsewhere.
class LiteralFinder {
  public:
    LiteralFinder(std::string_view text, std::string_view literal)
        : text_(text),
          literal_(literal)
#if !defined(__GLIBC__)
          ,
          searcher_(literal.begin(), literal.end())
#endif
    {
    }

    std::size_t Find(std::size_t from) const {
        if (from >= text_.size()) {
            return std::string_view::npos;
        }
        if (literal_.size() == 1) {  // a closing quote: memchr is quicker than memmem at it
            const void* hit = std::memchr(text_.data() + from, literal_[0], text_.size() - from);
            return hit == nullptr
                       ? std::string_view::npos
                       : static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data());
        }
#if defined(__GLIBC__)
        const void* hit =
            memmem(text_.data() + from, text_.size() - from, literal_.data(), literal_.size());
        return hit == nullptr
                   ? std::string_view::npos
                   : static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data());
#else
        const auto hit =
            std::search(text_.begin() + static_cast<std::ptrdiff_t>(from), text_.end(), searcher_);
        return hit == text_.end() ? std::string_view::npos
                                  : static_cast<std::size_t>(hit - text_.begin());
#endif
    }

  private:
    std::string_view text_;
    std::string_view literal_;
#if !defined(__GLIBC__)
    std::boyer_moore_horspool_searcher<std::string_view::const_iterator> searcher_;
#endif
};

}  // namespace

PatternObject::PatternObject() = default;
PatternObject::~PatternObject() = default;
PatternObject::PatternObject(PatternObject&&) noexcept = default;
PatternObject& PatternObject::operator=(PatternObject&&) noexcept = default;

void PatternObject::Compile(std::string_view pattern) {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    compiled_ = std::make_unique<RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
}

// For a pattern LITERAL(.*?)LITERAL, the closing literal: a lazy capture of bytes that are
// not line breaks, up to the first closing literal, is found by searching for it. Nothing
// for any other pattern.
std::optional<std::string_view> LazyCaptureCloser(std::string_view pattern,
                                                  std::string_view prefix) {
    constexpr std::string_view kLazyCapture = "(.*?)";
    const std::string_view rest = pattern.substr(prefix.size());
    if (prefix.empty() || !rest.starts_with(kLazyCapture)) {
        return std::nullopt;
    }
    const std::string_view closer = rest.substr(kLazyCapture.size());
    if (closer.empty() || closer != LiteralPrefix(closer) ||
        closer.find('\n') != std::string_view::npos) {
        return std::nullopt;
    }
    return closer;
}

// The captures of a pattern LITERAL(.*?)LITERAL: the same matches as RE2 finds, without
// starting it at every one: after each opening literal, the capture runs to the first
// closing literal on the same line; where the line ends first, there is no match there.
// `nextOpening(from)` gives where the opening literal next stands at or after `from`.
template <typename NextOpening>
void LazyCaptures(std::string_view text, std::size_t prefixSize, std::string_view closer,
                  NextOpening nextOpening, std::vector<Text>& captures) {
    const LiteralFinder closing(text, closer);
    for (std::size_t at = nextOpening(0); at != std::string_view::npos;) {
        const std::size_t from = at + prefixSize;
        const std::size_t close = closing.Find(from);
        const void* lineBreak =
            std::memchr(text.data() + from, '\n',
                        (close == std::string_view::npos ? text.size() : close) - from);
        if (close == std::string_view::npos || lineBreak != nullptr) {
            at = nextOpening(at + 1);
            continue;
        }
        captures.emplace_back(text.substr(from, close - from));
        at = nextOpening(close + closer.size());
    }
}

std::vector<Text> PatternCaptures(const RE2& expression, std::string_view pattern,
                                  std::string_view text) {
    std::vector<Text> captures;
    const std::string_view prefix = LiteralPrefix(pattern);
    if (const auto closer = LazyCaptureCloser(pattern, prefix)) {
        const LiteralFinder opening(text, prefix);
        LazyCaptures(
            text, prefix.size(), *closer, [&](std::size_t from) { return opening.Find(from); },
            captures);
        return captures;
    }
    const re2::StringPiece whole(text.data(), text.size());
    re2::StringPiece groups[2];
    if (prefix.empty() || prefix.find('\n') != std::string_view::npos) {
        re2::StringPiece rest = whole;
        while (RE2::FindAndConsume(&rest, expression, &groups[1])) {
            captures.emplace_back(groups[1].data(), groups[1].size());
        }
        return captures;
    }
    const LiteralFinder finder(text, prefix);
    std::size_t lineEnd = 0;  // where the line of the latest match ends; found once per line
    for (std::size_t at = finder.Find(0); at != std::string_view::npos;) {
        if (at >= lineEnd) {
            const void* end = std::memchr(text.data() + at, '\n', text.size() - at);
            lineEnd = end == nullptr
                          ? text.size()
                          : static_cast<std::size_t>(static_cast<const char*>(end) - text.data());
        }
        if (expression.Match(whole, at, lineEnd, RE2::ANCHOR_START, groups, 2)) {
            captures.emplace_back(groups[1].data(), groups[1].size());
            at = finder.Find(static_cast<std::size_t>(groups[0].end() - text.data()));
        } else {
            at = finder.Find(at + 1);
        }
    }
    return captures;
}

ColumnLines::ColumnLines() {
    const std::string_view patterns[] = {kSongNamePattern, kWorkIdPattern, kFormatPattern};
    for (std::size_t k = 0; k < columns_.size(); ++k) {
        Column& column = columns_[k];
        column.prefix = LiteralPrefix(patterns[k]);
        column.closer = *LazyCaptureCloser(patterns[k], column.prefix);
        column.colon = column.prefix.find(':');
        const unsigned bit = 1U << k;
        if (column.colon != std::string_view::npos && column.colon >= 2) {
            byKeyEnd_[static_cast<unsigned char>(column.prefix[column.colon - 2])] |= bit;
        } else if (column.colon != std::string_view::npos) {
            anyColon_ |= bit;
        }
    }
}

void ColumnLines::AddPage(std::string_view page) {
    // Where each opening literal stands, in one pass over the page: every occurrence holds
    // its first colon at the same place, and colons are few (ASCII only; no byte of a
    // GB18030 character is one). An opening without a colon is searched for as it is.
    for (Column& column : columns_) {
        column.openings.clear();
        if (column.colon == std::string_view::npos) {
            for (std::size_t at = text::FindBytes(page, column.prefix);
                 at != std::string_view::npos; at = text::FindBytes(page, column.prefix, at + 1)) {
                column.openings.push_back(at);
            }
        }
    }
    for (const char* colon = page.data();
         (colon = static_cast<const char*>(std::memchr(
              colon, ':', static_cast<std::size_t>(page.data() + page.size() - colon)))) != nullptr;
         ++colon) {
        const auto offset = static_cast<std::size_t>(colon - page.data());
        // The columns whose key ends with the byte two before the colon (the byte between is
        // the key's closing quote): most colons stand after another key.
        unsigned candidates =
            byKeyEnd_[offset >= 2 ? static_cast<unsigned char>(colon[-2]) : 0] | anyColon_;
        for (std::size_t k = 0; candidates != 0; ++k, candidates >>= 1) {
            const Column& column = columns_[k];
            if ((candidates & 1) != 0 && offset >= column.colon &&
                page.substr(offset - column.colon).starts_with(column.prefix)) {
                columns_[k].openings.push_back(offset - column.colon);
            }
        }
    }

    for (std::size_t k = 0; k < columns_.size(); ++k) {
        const Column& column = columns_[k];
        std::vector<Text>& lines = lines_[k];
        const std::size_t first = lines.size();
        std::size_t next = 0;  // the first opening not yet passed
        LazyCaptures(
            page, column.prefix.size(), column.closer,
            [&](std::size_t from) {
                while (next < column.openings.size() && column.openings[next] < from) {
                    ++next;
                }
                return next < column.openings.size() ? column.openings[next]
                                                     : std::string_view::npos;
            },
            lines);
        for (std::size_t i = first; i < lines.size(); ++i) {
            Text& capture = lines[i];
            for (char& c : capture) {
                if (c == '\r' || c == '\n') {
                    c = ' ';
                }
            }
            // Most captures of the format column are one format word, whole.
            if (capture == service::kAudioFormatWord) {
                capture = texts::AudioWord();
            } else if (capture == service::kVideoFormatWord) {
                capture = texts::VideoWord();
            } else if (capture.find_first_of("ni") != Text::npos) {
                service::RewriteFormatWords(capture);
            }
        }
    }
}

void FillColumnBuffer(FillValues& fill, std::string_view pageBuffer, std::string_view pattern,
                      Text& columnBuffer) {
    fill.pattern.Compile(pattern);
    const RE2& expression = *fill.pattern.Compiled();

    fill.captures = PatternCaptures(expression, pattern, pageBuffer);
    for (Text& capture : fill.captures) {
        // One match is one line, and so one row, whatever it holds.
        for (char& c : capture) {
            if (c == '\r' || c == '\n') {
                c = ' ';
            }
        }
        columnBuffer.append(capture).append("\r\n");
    }
    fill.lines = text::SplitLines(columnBuffer, "\r\n");
}

void FillListColumn(WindowPort& window, FillValues& fill, std::string_view pageBuffer,
                    std::string_view pattern, Text& columnBuffer, int column, bool appendRows) {
    FillColumnBuffer(fill, pageBuffer, pattern, columnBuffer);
    for (std::size_t k = 0; k < fill.lines.size(); ++k) {
        fill.pieces = text::Split(fill.lines[k], "\r\n");
        const int row = static_cast<int>(k);
        if (appendRows) {
            window.AppendRow();
        }
        for (const Text& piece : fill.pieces) {
            window.SetCell(row, column, piece);
        }
    }
}

void PutColumn(std::vector<Recording>& rows, int column, const std::vector<Text>& lines) {
    if (column == 0) {
        rows.reserve(rows.size() + lines.size());
        for (const Text& name : lines) {
            rows.push_back({.name = name});
        }
        return;
    }
    const std::size_t shared = std::min(rows.size(), lines.size());
    for (std::size_t k = 0; k < shared; ++k) {
        if (column == 1) {
            rows[k].workId = lines[k];
        } else {
            rows[k].video = lines[k] == texts::VideoWord();
        }
    }
}

}  // namespace brelloq
