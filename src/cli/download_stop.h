#pragma once

// What Ctrl-C (or termination) does to `brelloq-cli download`, by where the run is:
//
//   listing    the program ends at once: nothing is saved yet, and it says so;
//   saving     the first stops the downloads cleanly (every transfer ends, the .part files
//              stay), and the run reports what it saved; another ends the program at once,
//              the .part files kept, saying only that;
//   saved      the downloads are over and the run is reporting them: a first press changes
//              nothing, another ends the program at once.
//
// The program's end goes through `end`, which says why on standard error and exits 130;
// tests give their own. Any thread: the presses arrive on StopSignals' thread.

#include <functional>
#include <mutex>
#include <string>

#include "download/downloader.h"

namespace brelloq::cli {

class DownloadStop {
  public:
    using End = std::function<void(const std::string& why)>;
    // `end` does not return (by default: the reason on standard error, then exit 130).
    explicit DownloadStop(End end = {});

    void OnStop();       // the first Ctrl-C
    void OnStopAgain();  // every one after it

    // The downloads begin on `downloader`, which lives until Saved() returns.
    void Saving(download::Downloader& downloader);
    // The downloads are over; returns once no press still reaches the downloader.
    void Saved();

  private:
    enum class Phase { Listing, Saving, Saved };
    const End end_;
    std::mutex mutex_;
    Phase phase_ = Phase::Listing;
    download::Downloader* downloader_ = nullptr;
};

}  // namespace brelloq::cli
