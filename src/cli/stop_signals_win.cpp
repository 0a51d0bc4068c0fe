// StopSignals on Windows: a console control handler (Ctrl-C, Ctrl-Break, the console
// window closing) wakes the watcher thread through an event; the handler itself only sets
// it, as the system calls it on a thread of its own.

#include "cli/stop_signals.h"

#include <mutex>
#include <windows.h>

namespace brelloq::cli {

struct StopSignals::Platform {
    HANDLE event = nullptr;  // set by a control event, or by the destructor
    bool ending = false;     // the destructor set it: the watcher ends
};

namespace {

std::mutex instanceMutex;
HANDLE activeEvent = nullptr;  // the event of the StopSignals that is alive

BOOL WINAPI OnControl(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT: {
            std::lock_guard lock(instanceMutex);
            if (activeEvent != nullptr) {
                SetEvent(activeEvent);
            }
            return TRUE;  // handled: the process goes on and stops cleanly
        }
        default:
            return FALSE;
    }
}

}  // namespace

StopSignals::StopSignals() : platform_(std::make_unique<Platform>()) {
    platform_->event = CreateEventW(nullptr, FALSE, FALSE, nullptr);  // one wake per set
    {
        std::lock_guard lock(instanceMutex);
        activeEvent = platform_->event;
    }
    SetConsoleCtrlHandler(&OnControl, TRUE);
}

StopSignals::~StopSignals() {
    SetConsoleCtrlHandler(&OnControl, FALSE);
    {
        std::lock_guard lock(instanceMutex);
        activeEvent = nullptr;
        platform_->ending = true;
        SetEvent(platform_->event);
    }
    if (watcher_.joinable()) {
        watcher_.join();
    }
    CloseHandle(platform_->event);
}

void StopSignals::Watch(std::function<void()> onStop, std::function<void()> onStopAgain) {
    watcher_ =
        std::thread([this, onStop = std::move(onStop), onStopAgain = std::move(onStopAgain)] {
            while (WaitForSingleObject(platform_->event, INFINITE) == WAIT_OBJECT_0) {
                bool again = false;
                {
                    std::lock_guard lock(instanceMutex);
                    if (platform_->ending) {
                        return;
                    }
                    again = interrupted_.exchange(true);
                }
                if (again) {
                    onStopAgain();
                } else {
                    onStop();
                }
            }
        });
}

}  // namespace brelloq::cli
