#pragma once

// Fakes for the window tests: the message box, the browser and the clock.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <QString>
#include <QtGlobal>

#include "ports/clock.h"
#include "ports/platform_ports.h"
#include "text/charset.h"

namespace brelloq::testing {

// Records each box and closes it at once; `onShow` runs while the box is "open".
class FakeMessageBox final : public MessageBoxPort {
  public:
    void Show(const Text& text, const Text& title) override {
        shown.push_back({QString::fromStdString(Utf8(text)), QString::fromStdString(Utf8(title))});
        if (onShow) {
            onShow();
        }
    }
    struct Box {
        QString text;
        QString title;
    };
    std::vector<Box> shown;
    std::function<void()> onShow;
};

class FakeBrowser final : public BrowserPort {
  public:
    void Open(const std::string& address) override { opened.push_back(address); }
    std::vector<std::string> opened;
};

// Waits only while closed; a test closes it to look at what stands during a wait. A wait
// held closed for a minute gives up with a message, and shutting the program down ends
// every wait, as it does the real clock's.
class GatedClock final : public Clock {
  public:
    void Wait(std::chrono::milliseconds duration) override {
        std::unique_lock lock(mutex_);
        waits_.push_back(duration.count());
        if (!opened_.wait_for(lock, kHeldLimit, [this] { return open_ || interrupted_; })) {
            qWarning(
                "GatedClock: a wait of %lld ms was held closed for %lld s; the test never "
                "opened the clock",
                static_cast<long long>(duration.count()),
                static_cast<long long>(kHeldLimit.count()));
        }
    }
    void Interrupt() override {
        {
            std::lock_guard lock(mutex_);
            interrupted_ = true;
        }
        opened_.notify_all();
    }
    // Open again, and no longer interrupted: for the next program.
    void SetOpen(bool open) {
        {
            std::lock_guard lock(mutex_);
            open_ = open;
            interrupted_ = false;
        }
        opened_.notify_all();
    }
    void ClearWaits() {
        std::lock_guard lock(mutex_);
        waits_.clear();
    }
    std::vector<long long> Waits() {
        std::lock_guard lock(mutex_);
        return waits_;
    }

  private:
    static constexpr std::chrono::seconds kHeldLimit{60};
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = true;
    bool interrupted_ = false;
    std::vector<long long> waits_;
};

}  // namespace brelloq::testing
