#include "shell/fetch_pipeline.h"

#include <chrono>

#include "ports/program_texts.h"
#include "service/singer_name.h"
#include "songlist/records.h"

namespace brelloq {
namespace {

using namespace std::chrono_literals;

constexpr auto kNoticeTime = 1000ms;

// A run that ends early: the list may be sorted again, and the gate is let go. The list is
// told first, while the gate is still held, so that a click meanwhile (whose run begins by
// making the list unsortable) always reaches the list after it.
void AbandonRun(FetchPipeline& pipeline) {
    pipeline.window.SetListSortable(true);
    pipeline.gate.Abandon();
}

void StartStage(FetchPipeline& pipeline, void (*stage)(FetchPipeline&)) {
    if (pipeline.stopping) {
        AbandonRun(pipeline);
        return;
    }
    if (!pipeline.workers.Start([&pipeline, stage] { stage(pipeline); })) {
        // No thread: give the user the button back rather than a run that never ends.
        ShowFetchButtonReady(pipeline.window);
        AbandonRun(pipeline);
    }
}

void BeginRun(FetchPipeline& pipeline) {
    pipeline.window.SetListSortable(false);
    pipeline.window.DeleteAllRows();
    pipeline.record.ClearRows();
    StartStage(pipeline, &CheckHomepage);
}

// The last act of every run, successful or not. The list may be sorted again once it has
// taken every cell the run gave it (the window port applies updates in order); that is
// said while the gate is held, as in AbandonRun. A click kept for the next run starts it,
// unless the program is shutting down: then the gate is let go, so that nothing waits for
// a run that will never come.
void EndRun(FetchPipeline& pipeline) {
    pipeline.window.SetListSortable(true);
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
                                   state.buffers.pages, pipeline.stopping, pipeline.clock)) {
        AbandonRun(pipeline);
        return;
    }
    FillListColumn(pipeline.window, state.fill, state.buffers.pages, kSongNamePattern,
                   state.buffers.names, 0, /*appendRows=*/true);
    pipeline.record.PutColumn(0, state.fill.lines);
    RecordRows records;
    records.AddBuffer(state.buffers.pages);
    pipeline.record.PutRecords(records.Take(), service::SingerOfHomepage(state.homepage.text));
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
