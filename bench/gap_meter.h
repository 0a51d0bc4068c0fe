#pragma once

// The longest a window's event loop goes without running: the largest gap between the
// ticks of a 5 ms timer on the window's thread. A tick's own 5 ms period counts in it, and
// is no stall.

#include <algorithm>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class GapMeter {
  public:
    GapMeter() {
        ticker_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker_, &QTimer::timeout, [this] {
            largest_ = std::max(largest_, static_cast<double>(sinceTick_.nsecsElapsed()) / 1e6);
            sinceTick_.restart();
        });
    }
    void Start() {
        sinceTick_.start();
        ticker_.start(5);
    }
    double LargestGap() const { return largest_; }

  private:
    QElapsedTimer sinceTick_;
    QTimer ticker_;
    double largest_ = 0;
};
