// Filling the list's columns from the page buffer, and the last two stages.

#include "songlist/column_fill.h"

#include "app/fetch_pipeline.h"
#include "app/status_texts.h"

namespace brelloq {

void FillListColumn(FetchPipeline& pipeline, std::string_view pattern, Text& columnBuffer,
                    int column, bool appendRows) {
    PipelineState& state = pipeline.state;
    WindowPort& window = pipeline.window;

    state.pattern.Compile(pattern);
    const RE2& expression = *state.pattern.Compiled();

    state.matchList.clear();
    re2::StringPiece rest(state.pageBuffer);
    re2::StringPiece capture;
    while (RE2::FindAndConsume(&rest, expression, &capture)) {
        state.matchList.emplace_back(capture.data(), capture.size());
    }
    for (const Text& match : state.matchList) {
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
    EndRun(pipeline);
}

}  // namespace brelloq
