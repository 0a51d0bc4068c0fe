/*
 * Owns the fetch pipeline's state, HTTP client, clock and workers, and stops them in a fixed
 * order.
 */
#include "app/core.h"

namespace brelloq {

Core::Core(WindowPort& window, CurlHttpClient::Options httpOptions, Clock* clock)
    : state_(InitGlobals()),
      http_(std::move(httpOptions)),
      clock_(clock != nullptr ? *clock : steadyClock_),
      pipeline_(new FetchPipeline{*state_, window, http_, clock_, workers_, {}, false}) {}

Core::~Core() {
    Shutdown();
}

// Releasing the state nulls state_, so any later call, such as the destructor's, returns here.
void Core::Shutdown() {
    if (state_ == nullptr) {
        return;
    }
    pipeline_->stopping = true;
    http_.CancelAll();
    steadyClock_.Interrupt();
    workers_.StopAndWait();
    ReleaseGlobals(state_);
}

}  // namespace brelloq
