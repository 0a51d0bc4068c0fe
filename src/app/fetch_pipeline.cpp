#include "app/fetch_pipeline.h"

#include <chrono>

#include "ports/program_texts.h"

namespace brelloq {
namespace {

using namespace std::chrono_literals;

constexpr auto kNoticeTime = 1000ms;

void StartStage(FetchPipeline& pipeline, void (*stage)(FetchPipeline&)) {
    if (pipeline.stopping) {
        pipeline.gate.Abandon();
        return;
    }
    if (!pipeline.workers.Start([&pipeline, stage] { stage(pipeline); })) {
        // No thread: give the user the button back rather than a run that never ends.
        ShowFetchButtonReady(pipeline.window);
        pipeline.gate.Abandon();
    }
}

void BeginRun(FetchPipeline& pipeline) {
    pipeline.window.DeleteAllRows();
    pipeline.record.ClearRows();
    StartStage(pipeline, &CheckHomepage);
}

// The last act of every run, successful or not. A click kept for the next run starts it,
// unless the program is shutting down: then the gate is let go, so that nothing waits for
// a run that will never come.
void EndRun(FetchPipeline& pipeline) {
    if (!pipeline.gate.End()) {
        return;
    }
    if (pipeline.stopping) {
        pipeline.gate.Abandon();
    } else {
        BeginRun(pipeline);
    }
}

}  // namespace

bool RunGate::TryBegin() {
    std::lock_guard lock(mutex_);
    if (active_) {
        pending_ = true;
        return false;
    }
    active_ = true;
    return true;
}

bool RunGate::End() {
    std::lock_guard lock(mutex_);
    if (pending_) {
        pending_ = false;
        return true;
    }
    active_ = false;
    idle_.notify_all();
    return false;
}

void RunGate::Abandon() {
    std::lock_guard lock(mutex_);
    active_ = pending_ = false;
    idle_.notify_all();
}

bool RunGate::Active() const {
    std::lock_guard lock(mutex_);
    return active_;
}

bool RunGate::WaitUntilIdle(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [this] { return !active_; });
}

void OnFetchClicked(FetchPipeline& pipeline) {
    if (pipeline.gate.TryBegin()) {
        BeginRun(pipeline);
    }
}

void CheckHomepage(FetchPipeline& pipeline) {
    PipelineState& state = pipeline.state;
    const service::HomepageOutcome outcome =
        service::CheckHomepage(pipeline.window, pipeline.notices, pipeline.http, pipeline.clock,
                               state.homepage, state.buffers, state.walk.lastPageText);
    if (outcome == service::HomepageOutcome::UserFound) {
        StartStage(pipeline, &CollectSongs);
    } else {
        pipeline.record.EndRun(HomepageFailure(outcome, state.homepage), state.homepage.unreachable,
                               {});
        EndRun(pipeline);
    }
}

void CollectSongs(FetchPipeline& pipeline) {
    PipelineState& state = pipeline.state;
    if (!service::CollectSongPages(pipeline.http, state.homepage.text, state.walk,
                                   state.buffers.pages, pipeline.stopping)) {
        pipeline.gate.Abandon();
        return;
    }
    FillListColumn(pipeline.window, state.fill, state.buffers.pages, kSongNamePattern,
                   state.buffers.names, 0, /*appendRows=*/true);
    pipeline.record.PutColumn(0, state.fill.lines);
    StartStage(pipeline, &CollectWorkIds);
}

void CollectWorkIds(FetchPipeline& pipeline) {
    PipelineState& state = pipeline.state;
    FillListColumn(pipeline.window, state.fill, state.buffers.pages, kWorkIdPattern,
                   state.buffers.workIds, 1, /*appendRows=*/false);
    pipeline.record.PutColumn(1, state.fill.lines);
    ShowFetchButtonReady(pipeline.window);
    StartStage(pipeline, &CollectFormats);
}

void CollectFormats(FetchPipeline& pipeline) {
    PipelineState& state = pipeline.state;
    FillListColumn(pipeline.window, state.fill, state.buffers.pages, kFormatPattern,
                   state.buffers.formats, 2, /*appendRows=*/false);
    pipeline.record.PutColumn(2, state.fill.lines);
    ShowFetchButtonReady(pipeline.window);
    pipeline.record.EndRun(WalkEnd(state.walk.report), {}, state.walk.report);
    if (!state.walk.report.Complete()) {
        // Some pages failed: the list shows what was found, and says it may not be all.
        pipeline.notices.ShowFor(pipeline.window, pipeline.clock, texts::ListIncomplete(),
                                 kNoticeTime, texts::RightClickHint());
    }
    EndRun(pipeline);
}

}  // namespace brelloq
