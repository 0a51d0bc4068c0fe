/*
 * Tracks the download command's phase under one mutex and turns each Ctrl-C into ending the
 * program, stopping the downloader, or nothing. Saving and Saved bracket the downloader's
 * lifetime, so a press never reaches a downloader that is gone.
 */
#include "cli/download_stop.h"

#include <cstdlib>
#include <iostream>

#include "cli/exit_codes.h"

namespace brelloq::cli {

DownloadStop::DownloadStop(End end)
    : end_(end ? std::move(end) : [](const std::string& why) {
          std::cerr << "brelloq-cli: " << why << '\n' << std::flush;
          // _Exit runs no atexit handlers and flushes no C streams, hence the explicit flush of
          // the reason first.
          std::_Exit(exit_code::kInterrupted);
      }) {}

void DownloadStop::OnStop() {
    std::lock_guard lock(mutex_);
    switch (phase_) {
        case Phase::Listing:
            end_("interrupted while listing; nothing was saved");
            return;
        case Phase::Saving:
            // Only the downloads stop here; the run goes on to report what was saved.
            downloader_->Stop();
            return;
        case Phase::Saved:
            return;  // what is being reported is what was done
    }
}

void DownloadStop::OnStopAgain() {
    std::lock_guard lock(mutex_);
    end_(phase_ == Phase::Listing
             ? "interrupted while listing; nothing was saved"
             : "stopped at once; the files saved so far and the .part files are kept");
}

void DownloadStop::Saving(download::Downloader& downloader) {
    std::lock_guard lock(mutex_);
    phase_ = Phase::Saving;
    downloader_ = &downloader;
}

void DownloadStop::Saved() {
    std::lock_guard lock(mutex_);
    // Taking the lock waits out any OnStop still calling Stop, so the downloader may be destroyed
    // once this returns.
    phase_ = Phase::Saved;
    downloader_ = nullptr;
}

}  // namespace brelloq::cli
