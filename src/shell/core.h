#pragma once

// The program's core parts, owned together, created in order and shut down in order:
// the shared state, the HTTP client, the clock, the workers and the pipeline.
//
// Shutdown: the stages are told to stop, every outstanding request is cancelled and every
// wait interrupted, so that the workers return within milliseconds; then the workers are
// waited for, and only then is the shared state released.

#include <memory>

#include "ports/clock.h"
#include "ports/status_notices.h"
#include "ports/window_port.h"
#include "ports/workers.h"
#include "service/http_client.h"
#include "shell/fetch_pipeline.h"
#include "shell/pipeline_state.h"

namespace brelloq {

class Core {
  public:
    // `clock` replaces the real clock when given (tests); it must outlive the core, and is
    // interrupted at shutdown like the real one.
    Core(WindowPort& window, CurlHttpClient::Options httpOptions, Clock* clock = nullptr);
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    FetchPipeline& Pipeline() { return *pipeline_; }
    CurlHttpClient& Http() { return http_; }
    Clock& GetClock() { return clock_; }
    StatusNotices& Notices() { return notices_; }
    Workers& GetWorkers() { return workers_; }

    // Idempotent; any thread but a worker's.
    void Shutdown();

  private:
    std::unique_ptr<PipelineState> state_;
    CurlHttpClient http_;
    SteadyClock steadyClock_;
    Clock& clock_;
    StatusNotices notices_;
    Workers workers_;
    std::unique_ptr<FetchPipeline> pipeline_;
};

}  // namespace brelloq
