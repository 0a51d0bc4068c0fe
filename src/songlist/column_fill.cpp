#include "songlist/column_fill.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include <re2/re2.h>

#include "ports/program_texts.h"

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

std::vector<Text> PatternCaptures(const RE2& expression, std::string_view pattern,
                                  std::string_view text) {
    std::vector<Text> captures;
    const std::string_view prefix = LiteralPrefix(pattern);
    if (const auto closer = LazyCaptureCloser(pattern, prefix)) {
        // The same matches as RE2 finds, without starting it at every one: after each
        // opening literal, the capture runs to the first closing literal on the same line;
        // where the line ends first, there is no match there.
        const LiteralFinder opening(text, prefix);
        const LiteralFinder closing(text, *closer);
        for (std::size_t at = opening.Find(0); at != std::string_view::npos;) {
            const std::size_t from = at + prefix.size();
            const std::size_t close = closing.Find(from);
            const void* lineBreak =
                std::memchr(text.data() + from, '\n',
                            (close == std::string_view::npos ? text.size() : close) - from);
            if (close == std::string_view::npos || lineBreak != nullptr) {
                at = opening.Find(at + 1);
                continue;
            }
            captures.emplace_back(text.substr(from, close - from));
            at = opening.Find(close + closer->size());
        }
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
