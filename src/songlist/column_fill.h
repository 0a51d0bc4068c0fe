#pragma once

// Filling the list's three columns from the page buffer: one regular expression per column,
// every capture one line of the column's buffer, line k into row k - 1.

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "ports/window_port.h"
#include "songlist/recording.h"
#include "text/text.h"

namespace re2 {
class RE2;
}

namespace brelloq {

// The three column patterns, byte for byte; each captures its value in group 1.
inline constexpr std::string_view kSongNamePattern = R"re("songname":"(.*?)")re";
inline constexpr std::string_view kWorkIdPattern = R"re("workid":"(.*?)")re";
inline constexpr std::string_view kFormatPattern = R"re("ismv":"style='display:(.*?)'")re";
static_assert(kSongNamePattern.size() == 18 && kWorkIdPattern.size() == 16 &&
              kFormatPattern.size() == 30);

// One regular expression object for the life of the program; each column fill compiles
// its own pattern into it, replacing the previous one.
class PatternObject {
  public:
    PatternObject();
    ~PatternObject();
    PatternObject(PatternObject&&) noexcept;
    PatternObject& operator=(PatternObject&&) noexcept;

    // Byte-wise (Latin-1) matching over GB18030 text; otherwise the engine's defaults:
    // case-sensitive, and "." does not match a line break.
    void Compile(std::string_view pattern);
    const re2::RE2* Compiled() const { return compiled_.get(); }

  private:
    std::unique_ptr<re2::RE2> compiled_;
};

// The working values of a fill; one fill uses them at a time.
struct FillValues {
    PatternObject pattern;
    std::vector<Text> captures;  // capture group 1 of each match of the latest fill
    std::vector<Text> lines;     // the lines of the latest fill's column buffer
    std::vector<Text> pieces;    // the pieces of one line
};

// Fills one column of the list from `pageBuffer`: FillColumnBuffer, then line k of the
// buffer into row k - 1 of `column`. With `appendRows` every line first appends a new row;
// otherwise only existing rows are written. Runs on the calling stage's thread.
void FillListColumn(WindowPort& window, FillValues& fill, std::string_view pageBuffer,
                    std::string_view pattern, Text& columnBuffer, int column, bool appendRows);

// The column's text without a window: every capture of `pattern` in `pageBuffer`, in order,
// goes as one line into `columnBuffer` (a line break inside a capture becomes a space), and
// `fill.lines` holds the buffer's lines.
void FillColumnBuffer(FillValues& fill, std::string_view pageBuffer, std::string_view pattern,
                      Text& columnBuffer);

// The three columns' lines of a page buffer, gathered from its pages one at a time as a
// walk hands them over (WalkSongPages), so that the buffer is never held: after the last
// page, Lines(c) holds exactly the lines FillColumnBuffer leaves in `fill.lines` for column
// c's pattern (name, work id, format) over the whole buffer, its format words rewritten.
// It can, because no capture reaches past its line, and neither format word ("inline",
// "none") can overlap a pattern's literal text nor the bounds of a capture: each page's
// captures, their format words rewritten, are the whole buffer's, page after page. The
// columns' opening literals are found in one pass over a page, by its colons.
class ColumnLines {
  public:
    ColumnLines();
    // The next page, as it becomes a line of the page buffer (without the line's end).
    void AddPage(std::string_view page);
    const std::vector<Text>& Lines(int column) const {
        return lines_[static_cast<std::size_t>(column)];
    }

  private:
    struct Column {
        std::string_view prefix;            // the opening literal
        std::string_view closer;            // the closing literal
        std::size_t colon = 0;              // the opening's first colon, or npos
        std::vector<std::size_t> openings;  // where the opening stands in the page
    };
    std::array<Column, 3> columns_;
    // For a colon at offset 2 or more: the columns (bit k for column k) whose opening may
    // hold it as its first, by the byte two before it; and those to check at every colon.
    std::array<unsigned char, 256> byKeyEnd_{};
    unsigned anyColon_ = 0;
    std::array<std::vector<Text>, 3> lines_;
};

// The same lines as values: the name column (0) appends a row per line; the work-id (1)
// and format (2) columns set line k into row k - 1 where that row exists, as the list
// gets them. A format line is a video's when it is exactly 视频.
void PutColumn(std::vector<Recording>& rows, int column, const std::vector<Text>& lines);

// Capture group 1 of every match of `expression` (compiled from `pattern`) in `text`, left
// to right without overlaps, exactly as RE2::FindAndConsume would find them: where the
// pattern begins with literal text, RE2 runs anchored only where that text stands, up to
// the end of its line; a pattern LITERAL(.*?)LITERAL (each column's) needs no RE2 at all:
// its capture runs to the first closing literal on the same line.
std::vector<Text> PatternCaptures(const re2::RE2& expression, std::string_view pattern,
                                  std::string_view text);

}  // namespace brelloq
