#include "app/fetch_pipeline.h"

#include "app/status_texts.h"

namespace brelloq {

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

void RunGate::WaitUntilIdle() const {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !active_; });
}

namespace {

void BeginRun(FetchPipeline& pipeline) {
    pipeline.window.DeleteAllRows();
    StartStage(pipeline, &CheckHomepage);
}

}  // namespace

void OnFetchClicked(FetchPipeline& pipeline) {
    if (pipeline.gate.TryBegin()) {
        BeginRun(pipeline);
    }
}

void StartStage(FetchPipeline& pipeline, void (*stage)(FetchPipeline&)) {
    if (pipeline.stopping) {
        pipeline.gate.Abandon();
        return;
    }
    if (!pipeline.workers.Start([&pipeline, stage] { stage(pipeline); })) {
        // No thread: give the user the button back rather than a run that never ends.
        pipeline.window.SetFetchButtonEnabled(true);
        pipeline.window.SetFetchButtonCaption(texts::ButtonReady());
        pipeline.gate.Abandon();
    }
}

void EndRun(FetchPipeline& pipeline) {
    if (pipeline.gate.End() && !pipeline.stopping) {
        BeginRun(pipeline);
    }
}

}  // namespace brelloq
