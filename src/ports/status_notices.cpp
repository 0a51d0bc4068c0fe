#include "ports/status_notices.h"

namespace brelloq {

std::uint64_t StatusNotices::Show(WindowPort& window, const Text& result) {
    std::lock_guard lock(mutex_);
    window.SetStatusText(result);
    return ++latest_;
}

void StatusNotices::Finish(WindowPort& window, std::uint64_t ticket, const Text& final) {
    std::lock_guard lock(mutex_);
    if (ticket == latest_) {
        window.SetStatusText(final);
    }
}

void StatusNotices::ShowFor(WindowPort& window, Clock& clock, const Text& result,
                            std::chrono::milliseconds duration, const Text& final) {
    const std::uint64_t ticket = Show(window, result);
    clock.Wait(duration);
    Finish(window, ticket, final);
}

}  // namespace brelloq
