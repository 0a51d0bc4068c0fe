#pragma once

// The fetch pipeline: from the typed homepage address to a filled three-column list.
//
// A click runs OnFetchClicked on the window's thread. It empties the list and starts the
// first of four stages; each stage runs on a worker thread of its own and starts the next
// as its last act, so the stages run strictly one after another:
//
//   CheckHomepage   the address and the homepage; empties the buffers (service/)
//   CollectSongs    the user id and the song-list pages (service/), then the name column,
//                   which makes the rows (songlist/)
//   CollectWorkIds  the work-id column; the button is ready again
//   CollectFormats  the format column; a walk with failed pages says the list may be
//                   incomplete; the run ends
//
// The stages' work lives in service/ and songlist/; this file only chains them, and keeps
// what they did as values (FetchRecord) beside the texts they show. One run at
// a time: a click while a run is active is kept, and its run starts (with the emptying of
// the list) as soon as the active run has ended. Several such clicks make one run.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "ports/clock.h"
#include "ports/status_notices.h"
#include "ports/window_port.h"
#include "ports/workers.h"
#include "service/http_client.h"
#include "shell/fetch_record.h"
#include "shell/pipeline_state.h"

namespace brelloq {

class RunGate {
  public:
    // True when no run was active: the caller starts one now. Otherwise the click is
    // remembered for when the active run ends.
    bool TryBegin();
    // Ends the active run. True when a remembered click must start the next run now; the
    // gate then stays active for it.
    bool End();
    // Ends the active run and forgets a remembered click.
    void Abandon();
    bool Active() const;
    // Waits until no run is active; false when `limit` passed first. Tests and benchmarks.
    bool WaitUntilIdle(std::chrono::milliseconds limit) const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable idle_;
    bool active_ = false;
    bool pending_ = false;
};

struct FetchPipeline {
    // What the pipeline works with; all of it outlives the pipeline.
    struct Parts {
        PipelineState& state;
        WindowPort& window;
        StatusNotices& notices;
        HttpClient& http;
        Clock& clock;
        Workers& workers;
    };

    explicit FetchPipeline(const Parts& parts)
        : state(parts.state),
          window(parts.window),
          notices(parts.notices),
          http(parts.http),
          clock(parts.clock),
          workers(parts.workers) {}

    PipelineState& state;
    WindowPort& window;
    StatusNotices& notices;
    HttpClient& http;
    Clock& clock;
    Workers& workers;
    RunGate gate;
    // The rows and the latest run's end as values, beside what the window shows.
    FetchRecord record;
    // Set at shutdown: the stages stop at their next step and start nothing more.
    std::atomic<bool> stopping{false};
};

// The fetch button's click. Window's thread; returns at once.
void OnFetchClicked(FetchPipeline& pipeline);

// The stages, each on its own worker thread.
void CheckHomepage(FetchPipeline& pipeline);
void CollectSongs(FetchPipeline& pipeline);
void CollectWorkIds(FetchPipeline& pipeline);
void CollectFormats(FetchPipeline& pipeline);

}  // namespace brelloq
