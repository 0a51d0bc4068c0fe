#pragma once

#include <string_view>
#include <vector>

#include "text/text.h"

namespace re2 {
class RE2;
}

namespace brelloq {

struct FetchPipeline;

// The three column patterns, byte for byte; each captures its value in group 1.
inline constexpr std::string_view kSongNamePattern = R"re("songname":"(.*?)")re";
inline constexpr std::string_view kWorkIdPattern = R"re("workid":"(.*?)")re";
inline constexpr std::string_view kFormatPattern = R"re("ismv":"style='display:(.*?)'")re";
static_assert(kSongNamePattern.size() == 18 && kWorkIdPattern.size() == 16 &&
              kFormatPattern.size() == 30);

// Fills one column of the list from the page buffer: every capture of `pattern`, in
// order, goes as one line into `columnBuffer`; line k of the buffer then goes into row
// k - 1 of `column`. With `appendRows` every line first appends a new row; otherwise
// only existing rows are written. Runs on the calling stage's thread and uses the
// pipeline's pattern object and arrays.
void FillListColumn(FetchPipeline& pipeline, std::string_view pattern, Text& columnBuffer,
                    int column, bool appendRows);

// Capture group 1 of every match of `expression` (compiled from `pattern`) in `text`, left
// to right without overlaps, exactly as RE2::FindAndConsume would find them: where the
// pattern begins with literal text, RE2 runs anchored only where that text stands, up to
// the end of its line.
std::vector<Text> PatternCaptures(const re2::RE2& expression, std::string_view pattern,
                                  std::string_view text);

}  // namespace brelloq
