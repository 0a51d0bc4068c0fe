#pragma once

// The fetch pipeline's shared state: the values its stages work with. One run uses it at
// a time (see RunGate), and its stages run one after another, so it needs no lock.

#include <memory>

#include "service/homepage_check.h"
#include "service/song_walk.h"
#include "service/work_buffers.h"
#include "songlist/column_fill.h"

namespace brelloq {

struct PipelineState {
    service::HomepageValues homepage;  // the homepage's text passes stage 1 -> 2
    service::WalkValues walk;          // the user id, the latest page, how the walk went
    FillValues fill;                   // the column fills' pattern object and arrays
    service::WorkBuffers buffers;      // names, work ids, pages, format words
};

// Creates the shared state, empty; the program owns it from start-up.
std::unique_ptr<PipelineState> InitGlobals();

// Releases it. Only once no worker can touch it any more (Workers::StopAndWait).
void ReleaseGlobals(std::unique_ptr<PipelineState>& state);

}  // namespace brelloq
