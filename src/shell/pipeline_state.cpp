/*
 * Creates the shared state empty, and releases it by resetting the owning pointer to null.
 */
#include "shell/pipeline_state.h"

namespace brelloq {

std::unique_ptr<PipelineState> InitGlobals() {
    return std::make_unique<PipelineState>();
}

void ReleaseGlobals(std::unique_ptr<PipelineState>& state) {
    state.reset();
}

}  // namespace brelloq
