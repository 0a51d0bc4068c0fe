/*
 * Builds the core's parts in declaration order. Shutdown stops, cancels, interrupts and joins the
 * workers before releasing the shared state, so no worker outlives it.
 */
#include "shell/core.h"

#include "ports/program_texts.h"

namespace brelloq {

// The pipeline is built last because it holds references to the state, client, clock, notices and
// workers. The clock reference binds only after steadyClock_ is constructed, since steadyClock_ is
// declared before it.
Core::Core(WindowPort& window, CurlHttpClient::Options httpOptions, Clock* clock)
    : state_(InitGlobals()),
      http_(std::move(httpOptions)),
      clock_(clock != nullptr ? *clock : steadyClock_),
      notices_(texts::ForumHost()),  // the label's first text
      pipeline_(std::make_unique<FetchPipeline>(FetchPipeline::Parts{.state = *state_,
                                                                     .window = window,
                                                                     .notices = notices_,
                                                                     .http = http_,
                                                                     .clock = clock_,
                                                                     .workers = workers_})) {}

Core::~Core() {
    Shutdown();
}

void Core::Shutdown() {
    // ReleaseGlobals leaves state_ null. A second call, such as the destructor's after an explicit
    // Shutdown, therefore returns here.
    if (state_ == nullptr) {
        return;
    }
    pipeline_->stopping = true;
    http_.CancelAll();
    clock_.Interrupt();  // the clock in use, a replacement too: no wait outlives the core
    workers_.StopAndWait();
    ReleaseGlobals(state_);
}

}  // namespace brelloq
