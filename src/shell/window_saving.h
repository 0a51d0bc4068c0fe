#pragma once

// Saving recordings from the window: the list's menu commands 下载这首… (the selected
// recording; with several rows selected the command reads 下载所选 N 首… and saves those,
// as 全部下载… saves every row) and 全部下载… (every audio recording of the list). Each
// asks for a folder, then hands the rows, as values, to a Downloader on a worker, three
// files at a time. The status label shows 下载中 N/M while it runs (a lasting text: a
// result text keeps its time over it), and a box titled Brelloq counts what came of it at
// the end. One saving at a time: another command meanwhile is refused with 正在下载，请稍候
// for 2000 ms. A new fetch does not disturb a saving, whose rows were taken when it began.

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <vector>

#include "download/downloader.h"
#include "ports/clock.h"
#include "ports/platform_ports.h"
#include "ports/status_notices.h"
#include "ports/window_port.h"
#include "ports/workers.h"
#include "service/http_client.h"
#include "shell/fetch_record.h"

namespace brelloq {

class WindowSaving {
  public:
    struct Parts {
        WindowPort& window;
        StatusNotices& notices;
        Clock& clock;
        Workers& workers;
        MessageBoxPort& messages;
        SaveFolderPort& folders;
        const FetchRecord& record;     // the list's rows, as values
        CurlHttpClient::Options http;  // each saving has a client of its own
    };

    explicit WindowSaving(Parts parts);
    ~WindowSaving();
    WindowSaving(const WindowSaving&) = delete;
    WindowSaving& operator=(const WindowSaving&) = delete;

    // The menu's commands, on the window's thread; they return once the folder is chosen.
    // The rows saved are the selected ones (WindowPort::SelectedRows); their files are named
    // as a saving of the whole list names them, so a later 全部下载… finds them present.
    void OnSaveOneChosen();
    void OnSaveAllChosen();

    // Stops a saving that runs: every transfer ends, the .part files stay for the next time,
    // and no summary is shown. Any thread but a worker's; returns at once (the saving's
    // worker ends within moments, and Workers::StopAndWait waits for it).
    void Stop();

  private:
    // What a saving saves: `chosen` among the list's `rows`, of the singer named `singer`
    // (UTF-8, empty when not known).
    struct Batch {
        std::vector<RecordRow> rows;
        std::vector<std::size_t> chosen;
        std::string singer;
    };
    // Asks for the folder, the name's form and the tags, and starts the saving.
    void Begin(Batch batch);
    // On the saving's worker.
    void Run(const Batch& batch, const SaveChoice& choice, int audio);
    // On the window's thread, once the transfers are over.
    void Finish(const std::vector<download::FileReport>& reports);
    bool RefuseWhileSaving();
    // The selected rows, as numbers into `rows`, in the order the list shows them.
    std::vector<std::size_t> SelectedAmong(const std::vector<Recording>& rows);

    Parts parts_;
    std::mutex mutex_;
    bool saving_ = false;  // from the folder's choice to the summary's close
    bool stopping_ = false;
    download::Downloader* downloader_ = nullptr;  // the running one, for Stop
};

}  // namespace brelloq
