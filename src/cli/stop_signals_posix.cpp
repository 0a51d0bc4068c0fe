/*
 * Blocks SIGINT, SIGTERM and SIGUSR1 in the constructing thread, a mask each thread started later
 * inherits, so none of them is delivered asynchronously; the watcher thread takes them one at a
 * time with sigwait.
 */
#include "cli/stop_signals.h"

#include <csignal>
#include <pthread.h>

namespace brelloq::cli {

struct StopSignals::Platform {
    sigset_t signals;
};

StopSignals::StopSignals() : platform_(std::make_unique<Platform>()) {
    sigemptyset(&platform_->signals);
    sigaddset(&platform_->signals, SIGINT);
    sigaddset(&platform_->signals, SIGTERM);
    sigaddset(&platform_->signals, SIGUSR1);  // the end of the work: no signal came
    pthread_sigmask(SIG_BLOCK, &platform_->signals, nullptr);  // inherited by later threads
}

StopSignals::~StopSignals() {
    if (watcher_.joinable()) {
        // Sent to the watcher thread alone, where it is blocked and so taken by sigwait.
        pthread_kill(watcher_.native_handle(), SIGUSR1);
        watcher_.join();
    }
}

void StopSignals::Watch(std::function<void()> onStop, std::function<void()> onStopAgain) {
    watcher_ =
        std::thread([this, onStop = std::move(onStop), onStopAgain = std::move(onStopAgain)] {
            // SIGUSR1 comes only from the destructor and ends the loop; a failing sigwait ends it
            // too.
            for (int signal = 0; sigwait(&platform_->signals, &signal) == 0 && signal != SIGUSR1;) {
                if (interrupted_.exchange(true)) {
                    onStopAgain();
                } else {
                    onStop();
                }
            }
        });
}

}  // namespace brelloq::cli
