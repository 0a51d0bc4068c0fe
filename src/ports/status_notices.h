#pragma once

// The status label's timed texts. A result text stands for its time and then gives way to
// its final text, unless a later result was shown meanwhile: only the latest result's wait
// writes its final text, so overlapping actions (two quick copies, a copy during a refused
// fetch) never cut each other's texts short.

#include <chrono>
#include <cstdint>
#include <mutex>

#include "ports/clock.h"
#include "ports/window_port.h"
#include "text/text.h"

namespace brelloq {

class StatusNotices {
  public:
    // Shows `result` in the label; returns its ticket for Finish. Any thread.
    std::uint64_t Show(WindowPort& window, const Text& result);

    // Shows `final` when no result was shown after the one with `ticket`. Any thread.
    void Finish(WindowPort& window, std::uint64_t ticket, const Text& final);

    // Show, a wait of `duration` on `clock` (on the calling thread), Finish.
    void ShowFor(WindowPort& window, Clock& clock, const Text& result,
                 std::chrono::milliseconds duration, const Text& final);

  private:
    std::mutex mutex_;  // keeps the tickets in the order the texts reach the window
    std::uint64_t latest_ = 0;
};

}  // namespace brelloq
