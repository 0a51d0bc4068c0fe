/*
 * Every result takes a ticket under one mutex, so only the newest Show's ticket passes the checks
 * in Finish and Restore. standing_ keeps a lasting text from replacing a result that is still on
 * show. ShowUnderneath shows the lasting text when there is one, otherwise the ordinary text.
 */
#include "ports/status_notices.h"

namespace brelloq {

std::uint64_t StatusNotices::Show(WindowPort& window, const Text& result) {
    std::lock_guard lock(mutex_);
    window.SetStatusText(result);
    standing_ = true;
    // The pre-increment makes the first ticket 1, so the starting value 0 never names a result.
    return ++latest_;
}

void StatusNotices::Finish(WindowPort& window, std::uint64_t ticket, const Text& final) {
    std::lock_guard lock(mutex_);
    if (ticket == latest_) {
        // The final text is kept even while a lasting text covers it, so it is shown once the
        // lasting text is taken away.
        ordinary_ = final;
        standing_ = false;
        ShowUnderneath(window);
    }
}

void StatusNotices::ShowFor(WindowPort& window, Clock& clock, const Text& result,
                            std::chrono::milliseconds duration, const Text& final) {
    const std::uint64_t ticket = Show(window, result);
    clock.Wait(duration);
    Finish(window, ticket, final);
}

void StatusNotices::Restore(WindowPort& window, std::uint64_t ticket) {
    std::lock_guard lock(mutex_);
    if (ticket == latest_) {
        standing_ = false;
        ShowUnderneath(window);
    }
}

void StatusNotices::SetLasting(WindowPort& window, std::optional<Text> lasting) {
    std::lock_guard lock(mutex_);
    lasting_ = std::move(lasting);
    if (!standing_) {
        ShowUnderneath(window);
    }
}

void StatusNotices::ShowUnderneath(WindowPort& window) {
    window.SetStatusText(lasting_ ? *lasting_ : ordinary_);
}

}  // namespace brelloq
