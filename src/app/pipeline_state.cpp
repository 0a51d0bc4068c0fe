/*
 * Compiles the column patterns, and creates and frees the pipeline's shared state.
 */
#include "app/pipeline_state.h"

namespace brelloq {

void PatternObject::Compile(std::string_view pattern) {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    // A bad pattern is not logged, and its RE2 reports ok() as false.
    options.set_log_errors(false);
    compiled_ = std::make_unique<RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
}

std::unique_ptr<PipelineState> InitGlobals() {
    return std::make_unique<PipelineState>();
}

void ReleaseGlobals(std::unique_ptr<PipelineState>& state) {
    state.reset();
}

}  // namespace brelloq
