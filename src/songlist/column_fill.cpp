#include "songlist/column_fill.h"

#include <algorithm>
#include <vector>

#include <re2/re2.h>

namespace brelloq {
namespace {

// The literal text every match of `pattern` begins with: its bytes before the first
// character with a meaning in a pattern.
std::string_view LiteralPrefix(std::string_view pattern) {
    return pattern.substr(0, pattern.find_first_of("\\.^$|?*+()[]{}"));
}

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

std::vector<Text> PatternCaptures(const RE2& expression, std::string_view pattern,
                                  std::string_view text) {
    std::vector<Text> captures;
    const std::string_view prefix = LiteralPrefix(pattern);
    const re2::StringPiece whole(text.data(), text.size());
    re2::StringPiece groups[2];
    if (prefix.empty() || prefix.find('\n') != std::string_view::npos) {
        re2::StringPiece rest = whole;
        while (RE2::FindAndConsume(&rest, expression, &groups[1])) {
            captures.emplace_back(groups[1].data(), groups[1].size());
        }
        return captures;
    }
    for (std::size_t at = text.find(prefix); at != std::string_view::npos;) {
        const std::size_t line = std::min(text.find('\n', at), text.size());
        if (expression.Match(whole, at, line, RE2::ANCHOR_START, groups, 2)) {
            captures.emplace_back(groups[1].data(), groups[1].size());
            at = text.find(prefix, static_cast<std::size_t>(groups[0].end() - text.data()));
        } else {
            at = text.find(prefix, at + 1);
        }
    }
    return captures;
}

void FillListColumn(WindowPort& window, FillValues& fill, std::string_view pageBuffer,
                    std::string_view pattern, Text& columnBuffer, int column, bool appendRows) {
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

}  // namespace brelloq
