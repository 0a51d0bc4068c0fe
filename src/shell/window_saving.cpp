/*
 * Runs one saving at a time from the list's menu commands. A command takes a snapshot of the rows,
 * picks the indices to save, asks for a folder and checks that it can be written, then starts a
 * worker. The worker builds a client and a Downloader, registers the Downloader so Stop can reach
 * it, and posts Finish to the window's thread. Finish shows a summary box and clears the label.
 * mutex_ guards saving_, stopping_ and downloader_, which the window's thread, the worker and Stop
 * all touch.
 */
#include "shell/window_saving.h"

#include <chrono>

#include "ports/program_texts.h"
#include "text/charset.h"

namespace brelloq {
namespace {

using namespace std::chrono_literals;

constexpr auto kRefusalTime = 2000ms;
// Passed as the Downloader's jobs: three transfers run at once.
constexpr int kJobs = 3;

// Why a folder cannot be written, in the window's words; the system's own where the kind
// of failure has none.
Text WhyUnwritable(const download::LocalError& error) {
    switch (error.cause) {
        case download::LocalCause::NoPermission:
            return texts::NoPermission();
        case download::LocalCause::ReadOnly:
            return texts::ReadOnly();
        case download::LocalCause::Full:
            return texts::DiskFull();
        case download::LocalCause::Other:
            break;
    }
    // Only Other reaches this line, and it shows the system's own message, converted.
    return Gb(error.message);
}

// Why a file was not saved, in the window's words.
Text WhyNotSaved(const download::FileReport& report) {
    using download::Why;
    // For a detail such as "open x.mp3: No space left", the message becomes "No space left". With
    // no ": " it is the whole detail.
    download::LocalError local;  // the system's words follow the detail's last ": "
    local.cause = report.cause;
    const std::size_t colon = report.detail.rfind(": ");
    local.message = colon == std::string::npos ? report.detail : report.detail.substr(colon + 2);
    switch (report.why) {
        case Why::Unpaired:
            return texts::NoOwnWorkId();
        case Why::NoAudioAddress:
            return texts::NoAudioAddress();
        case Why::NotOnService:
            return texts::NotOnService();
        case Why::Busy:
            return texts::ServiceBusy(report.status);
        case Why::HttpError:
            return texts::ServerError(report.status);
        case Why::NoAnswer:
            return texts::NoAnswer();
        case Why::Refused:
            return texts::NotFollowed();
        case Why::NotWhole:
            return texts::NotWhole();
        case Why::InUse:
            return texts::InUse();
        case Why::InTheWay:
            return texts::SomethingInTheWay();
        case Why::Local:
            return texts::CannotWrite(WhyUnwritable(local));
        case Why::NotTried:
            return texts::NotTried(WhyUnwritable(local));
        case Why::None:
            break;
    }
    // Reached for None, with the raw detail converted.
    return Gb(report.detail);
}

// The label's 下载中 N/M, N counting the audio files finished: it never falls, and never
// passes M, since every row is reported once.
class LabelProgress final : public download::ProgressView {
  public:
    LabelProgress(WindowPort& window, StatusNotices& notices, int audio)
        : window_(window), notices_(notices), audio_(audio) {}

    void Started(int, const std::string&) override {}
    void Advanced(int, std::uint64_t, std::optional<std::uint64_t>) override {}
    void Waiting(int, const std::string&) override {}
    void Idle(int) override {}
    void Finished(int, const download::FileReport& report) override {
        // Video rows are left out of the count because M counts only audio rows.
        if (report.outcome == download::Outcome::Video) {
            return;
        }
        // With three jobs, Finished is called from several threads.
        std::lock_guard lock(mutex_);  // the texts reach the label in the order counted
        notices_.SetLasting(window_, texts::SavingProgress(++finished_, audio_));
    }

  private:
    WindowPort& window_;
    StatusNotices& notices_;
    const int audio_;
    std::mutex mutex_;
    int finished_ = 0;
};

}  // namespace

WindowSaving::WindowSaving(Parts parts) : parts_(std::move(parts)) {}

WindowSaving::~WindowSaving() {
    Stop();
}

// downloader_ is non-null only while Run is inside the transfer, so only then is a running one
// stopped. stopping_ makes Begin and Run quit at their next check.
void WindowSaving::Stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    if (downloader_ != nullptr) {
        downloader_->Stop();
    }
}

bool WindowSaving::RefuseWhileSaving() {
    {
        std::lock_guard lock(mutex_);
        if (!saving_) {
            return false;
        }
    }
    // The notice's id lets a worker put back the previous text after 2000 ms, so the window's
    // thread does not wait.
    const std::uint64_t notice = parts_.notices.Show(parts_.window, texts::SavingRefused());
    parts_.workers.Start([this, notice] {
        parts_.clock.Wait(kRefusalTime);
        parts_.notices.Restore(parts_.window, notice);
    });
    return true;
}

std::vector<std::size_t> WindowSaving::SelectedAmong(const std::vector<Recording>& rows) {
    std::vector<std::size_t> chosen;
    for (const int row : parts_.window.SelectedRows()) {
        // A row the list shows otherwise than the record has it (a new fetch has begun
        // refilling the record while the list still shows the old rows) is left alone.
        if (row >= 0 && static_cast<std::size_t>(row) < rows.size() &&
            parts_.window.Cell(row, 1) == rows[static_cast<std::size_t>(row)].workId &&
            parts_.window.Cell(row, 0) == rows[static_cast<std::size_t>(row)].name) {
            chosen.push_back(static_cast<std::size_t>(row));
        }
    }
    return chosen;
}

void WindowSaving::OnSaveOneChosen() {
    if (RefuseWhileSaving()) {
        return;
    }
    // A copy of the rows, so a later fetch cannot change what this saving sees.
    FetchRecord::Listed listed = parts_.record.RowsAndRecords();
    std::vector<std::size_t> chosen = SelectedAmong(listed.rows);
    if (chosen.empty()) {
        return;  // no row of the list is selected
    }
    // Only a lone video row is refused here. Among several selected rows, videos are passed on and
    // come back counted as Video.
    if (chosen.size() == 1 && listed.rows[chosen.front()].video) {
        parts_.messages.Show(texts::VideoUnsupported(), Text{});  // as a preview says it
        return;
    }
    Begin({std::move(listed.records), std::move(chosen), std::move(listed.singer)});
}

void WindowSaving::OnSaveAllChosen() {
    if (RefuseWhileSaving()) {
        return;
    }
    FetchRecord::Listed listed = parts_.record.RowsAndRecords();
    // Every index, video rows included: 4 records give {0, 1, 2, 3}.
    std::vector<std::size_t> every(listed.records.size());
    for (std::size_t i = 0; i < every.size(); ++i) {
        every[i] = i;
    }
    Begin({std::move(listed.records), std::move(every), std::move(listed.singer)});
}

void WindowSaving::Begin(Batch batch) {
    const std::optional<SaveChoice> choice = parts_.folders.Choose(parts_.folders.LastChoice());
    if (!choice) {
        return;  // cancelled
    }
    // The choice is remembered before the write check, so an unwritable folder is still offered
    // next time.
    parts_.folders.Remember(*choice);
    download::LocalError unusable;
    if (!download::CanWriteIn(choice->folder, unusable)) {
        // As brelloq-cli does: said at once, before anything is asked of the service.
        parts_.messages.Show(texts::FolderUnwritable(WhyUnwritable(unusable),
                                                     Gb(download::Utf8FromPath(choice->folder))),
                             texts::ProgramName());
        return;
    }
    // For three chosen rows with one video, audio is 2 and the label starts at 下载中 0/2.
    int audio = 0;
    for (const std::size_t i : batch.chosen) {
        audio += batch.rows[i].video ? 0 : 1;
    }
    {
        std::lock_guard lock(mutex_);
        // Checked again under the lock, because the folder box ran without it. stopping_ means the
        // window is closing.
        if (saving_ || stopping_) {
            return;
        }
        saving_ = true;
    }
    parts_.notices.SetLasting(parts_.window, texts::SavingProgress(0, audio));
    const bool started = parts_.workers.Start(
        [this, batch = std::move(batch), choice = *choice, audio] { Run(batch, choice, audio); });
    if (!started) {
        // An empty report list means no box is shown, the label is cleared and saving_ is reset.
        Finish({});
    }
}

void WindowSaving::Run(const Batch& batch, const SaveChoice& choice, int audio) {
    CurlHttpClient http(parts_.http);
    LabelProgress progress(parts_.window, parts_.notices, audio);
    std::string unused;
    download::Downloader downloader(
        http,
        {.folder = choice.folder,
         .jobs = kJobs,
         .background = true,
         .names = *download::NameTemplate::Parse(texts::NameFormTemplate(choice.names), unused),
         .singer = batch.singer,
         .tags = choice.tags},
        progress);
    {
        std::lock_guard lock(mutex_);
        // If Stop came before registration, no transfer starts.
        if (stopping_) {
            return;
        }
        downloader_ = &downloader;
    }
    // Runs outside the lock, so Stop can take mutex_ and reach downloader_ while this blocks.
    std::vector<download::FileReport> reports = downloader.Run(batch.rows, batch.chosen);
    {
        std::lock_guard lock(mutex_);
        // Unregistered before the local Downloader goes out of scope, so Stop never reaches a
        // destroyed one.
        downloader_ = nullptr;
        if (stopping_) {
            return;  // the window is closing: the parts stay, nothing more is shown
        }
    }
    parts_.window.RunOnWindowThread([this, reports = std::move(reports)] { Finish(reports); });
}

void WindowSaving::Finish(const std::vector<download::FileReport>& reports) {
    // One counter per Outcome, indexed by its value.
    int count[download::kOutcomes] = {};
    const download::FileReport* firstFailure = nullptr;
    int untagged = 0;
    for (const auto& report : reports) {
        ++count[static_cast<int>(report.outcome)];
        untagged += report.untagged ? 1 : 0;
        if (report.outcome == download::Outcome::Failed && firstFailure == nullptr) {
            firstFailure = &report;
        }
    }
    using download::Outcome;
    // Failed, interrupted and not-started files are summed into the summary's one count of unsaved
    // files.
    Text summary = texts::SavingSummary(
        count[static_cast<int>(Outcome::Saved)], count[static_cast<int>(Outcome::AlreadySaved)],
        count[static_cast<int>(Outcome::Video)],
        count[static_cast<int>(Outcome::Failed)] + count[static_cast<int>(Outcome::Interrupted)] +
            count[static_cast<int>(Outcome::NotStarted)]);
    if (untagged > 0) {
        summary += '\n';
        summary += texts::SavedUntagged(untagged);
    }
    if (firstFailure != nullptr) {
        summary += '\n';
        // The first failed file's name with a full-width colon, then its reason.
        summary += Gb(firstFailure->file + "：");
        summary += WhyNotSaved(*firstFailure);
    }
    if (!reports.empty()) {
        parts_.messages.Show(summary, texts::ProgramName());
    }
    // The label is cleared first. saving_ is reset last, so no new command is accepted before the
    // summary box has closed.
    parts_.notices.SetLasting(parts_.window, std::nullopt);
    std::lock_guard lock(mutex_);
    saving_ = false;
}

}  // namespace brelloq
