// Filling the list's columns from the page buffer, and the last two stages.

#include "songlist/column_fill.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "app/fetch_pipeline.h"
#include "app/status_texts.h"

namespace brelloq {
namespace {

// The literal text every match of `pattern` begins with: its bytes before the first
// character with a meaning in a pattern.
std::string_view LiteralPrefix(std::string_view pattern) {
    return pattern.substr(0, pattern.find_first_of("\\.^$|?*+()[]{}"));
}

}  // namespace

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

void FillListColumn(FetchPipeline& pipeline, std::string_view pattern, Text& columnBuffer,
                    int column, bool appendRows) {
    PipelineState& state = pipeline.state;
    WindowPort& window = pipeline.window;

    state.pattern.Compile(pattern);
    const RE2& expression = *state.pattern.Compiled();

    state.matchList = PatternCaptures(expression, pattern, state.pageBuffer);
    for (Text& match : state.matchList) {
        // One match is one line, and so one row, whatever it holds.
        for (char& c : match) {
            if (c == '\r' || c == '\n') {
                c = ' ';
            }
        }
        columnBuffer.append(match).append("\r\n");
    }

    state.lineArray = text::SplitLines(columnBuffer, "\r\n");
    for (std::size_t k = 0; k < state.lineArray.size(); ++k) {
        state.pieceArray = text::Split(state.lineArray[k], "\r\n");
        const int row = static_cast<int>(k);
        if (appendRows) {
            window.AppendRow();
        }
        for (const Text& piece : state.pieceArray) {
            window.SetCell(row, column, piece);
        }
    }
}

void CollectWorkIds(FetchPipeline& pipeline) {
    FillListColumn(pipeline, kWorkIdPattern, pipeline.state.workIdBuffer, 1, false);
    pipeline.window.SetFetchButtonEnabled(true);
    pipeline.window.SetFetchButtonCaption(texts::ButtonReady());
    StartStage(pipeline, &CollectFormats);
}

void CollectFormats(FetchPipeline& pipeline) {
    FillListColumn(pipeline, kFormatPattern, pipeline.state.formatBuffer, 2, false);
    pipeline.window.SetFetchButtonEnabled(true);
    pipeline.window.SetFetchButtonCaption(texts::ButtonReady());
    if (!pipeline.state.walk.Complete()) {
        // Some pages failed: the list shows what was found, and says it may not be all.
        pipeline.window.SetStatusText(texts::ListIncomplete());
        pipeline.clock.Wait(std::chrono::milliseconds(1000));
        pipeline.window.SetStatusText(texts::RightClickHint());
    }
    EndRun(pipeline);
}

}  // namespace brelloq
