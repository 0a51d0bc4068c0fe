#pragma once

// The clipboard and the player of a window with a queued port: each text goes through the
// window's update queue, so that one worker's changes reach the screen in the order it made
// them. The front end gives the update that shows a text; it is made on the calling thread
// (where the text is converted) and runs on the window's thread.

#include <functional>
#include <utility>

#include "ports/platform_ports.h"
#include "shell/queued_window_port.h"

namespace brelloq {

using ShowText = std::function<QueuedWindowPort::Update(const Text& text)>;

class QueuedClipboard final : public ClipboardPort {
  public:
    QueuedClipboard(QueuedWindowPort& port, ShowText show) : port_(port), show_(std::move(show)) {}
    void SetText(const Text& text) override { port_.Post(show_(text)); }

  private:
    QueuedWindowPort& port_;
    ShowText show_;
};

class QueuedPlayer final : public PlayerPort {
  public:
    QueuedPlayer(QueuedWindowPort& port, ShowText show) : port_(port), show_(std::move(show)) {}
    void SetMediaAddress(const Text& address) override { port_.Post(show_(address)); }

  private:
    QueuedWindowPort& port_;
    ShowText show_;
};

}  // namespace brelloq
