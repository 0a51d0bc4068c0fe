#pragma once

// The actions on the row the user acts on (WindowPort::SelectedRow): preview, copy the
// name, copy the audio address. They keep nothing of their own: each takes the cells it
// needs of that row (column 0 name, 1 work id, 2 format word) once, on the window's thread,
// when the user acts, so that a sort or a new selection afterwards cannot move it to
// another row.
//
//   OnListDoubleClicked  window's thread. A video row first gets the notice box; then the
//                        row's address is resolved on a worker and handed to the player.
//                        Only the latest preview reaches the player.
//   OnCopyNameChosen     window's thread. Copies the name; the result text stands for
//                        2000 ms (waited on a worker, so the window stays responsive).
//   OnCopyAddressChosen  window's thread. Takes the row's format word and work id, starts
//                        CopyAddressWorker with them and returns.
//   CopyAddressWorker    worker. A video row copies nothing. Otherwise one resolution,
//                        which is both what is copied and what is reported.
// A copy that finds nothing reports failure and leaves the clipboard as it was.

#include <atomic>
#include <cstdint>

#include "ports/clock.h"
#include "ports/platform_ports.h"
#include "ports/status_notices.h"
#include "ports/window_port.h"
#include "ports/workers.h"
#include "service/http_client.h"

namespace brelloq {

struct RowActions {
    // What the actions work with; all of it outlives them.
    struct Parts {
        WindowPort& window;
        StatusNotices& notices;
        HttpClient& http;
        Clock& clock;
        Workers& workers;
        ClipboardPort& clipboard;
        PlayerPort& player;
        MessageBoxPort& messages;
    };

    explicit RowActions(const Parts& parts)
        : window(parts.window),
          notices(parts.notices),
          http(parts.http),
          clock(parts.clock),
          workers(parts.workers),
          clipboard(parts.clipboard),
          player(parts.player),
          messages(parts.messages) {}

    WindowPort& window;
    StatusNotices& notices;
    HttpClient& http;
    Clock& clock;
    Workers& workers;
    ClipboardPort& clipboard;
    PlayerPort& player;
    MessageBoxPort& messages;
    std::atomic<std::uint64_t> latestPreview{0};
};

void OnListDoubleClicked(RowActions& actions);
void OnCopyNameChosen(RowActions& actions);
void OnCopyAddressChosen(RowActions& actions);
void CopyAddressWorker(RowActions& actions, const Text& formatWord, const Text& workId);

}  // namespace brelloq
