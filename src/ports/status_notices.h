#pragma once

// The status label's timed texts. A result text stands for its time and then gives way to
// its final text, unless a later result was shown meanwhile: only the latest result's wait
// writes its final text, so overlapping actions (two quick copies, a copy during a refused
// fetch) never cut each other's texts short.
//
// A lasting text (a saving's progress) stands over the texts the label would show without
// it: while a result stands, the lasting text waits; when the result's time is up, the
// lasting text is shown in place of the final text; and when the lasting text is taken
// away, the label returns to the text it would show without it.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include "ports/clock.h"
#include "ports/window_port.h"
#include "text/text.h"

namespace brelloq {

class StatusNotices {
  public:
    // `first` is the text the label shows before anything is written to it.
    explicit StatusNotices(Text first = {}) : ordinary_(std::move(first)) {}

    // Shows `result` in the label; returns its ticket for Finish. Any thread.
    std::uint64_t Show(WindowPort& window, const Text& result);

    // Shows `final` when no result was shown after the one with `ticket`. Any thread.
    void Finish(WindowPort& window, std::uint64_t ticket, const Text& final);

    // Show, a wait of `duration` on `clock` (on the calling thread), Finish.
    void ShowFor(WindowPort& window, Clock& clock, const Text& result,
                 std::chrono::milliseconds duration, const Text& final);

    // Ends the result with `ticket` without a final text of its own: the label shows again
    // what stood before it (the lasting text, or the text before). Any thread.
    void Restore(WindowPort& window, std::uint64_t ticket);

    // Sets or takes away the lasting text. Any thread.
    void SetLasting(WindowPort& window, std::optional<Text> lasting);

  private:
    void ShowUnderneath(WindowPort& window);  // with the lock held

    std::mutex mutex_;  // keeps the tickets in the order the texts reach the window
    std::uint64_t latest_ = 0;
    bool standing_ = false;  // the latest result's time is not up
    Text ordinary_;          // what the label shows when no result or lasting text stands
    std::optional<Text> lasting_;
};

}  // namespace brelloq
