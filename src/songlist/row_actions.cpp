/*
 * Carries out the song list's row actions. Each handler reads the selected row's cells on the
 * window's thread, then hands the slow part (resolving an address, waiting out a result text) to a
 * worker. Workers hold RowActions by reference, so its parts must outlive every job started.
 * latestPreview is the one state shared between preview clicks and their workers.
 */
#include "songlist/row_actions.h"

#include <chrono>

#include "ports/program_texts.h"
#include "service/play_address.h"

namespace brelloq {
namespace {

using namespace std::chrono_literals;

// How long a result text stands before the final text replaces it, for both copy actions.
constexpr auto kResultTextTime = 2000ms;
constexpr int kNameColumn = 0;
constexpr int kWorkIdColumn = 1;
constexpr int kFormatColumn = 2;

bool IsVideo(const Text& formatWord) {
    return formatWord == texts::VideoWord();
}

// Shows `result` in the status label, and `final` after the result time unless a later
// result was shown meanwhile.
void ShowResultThenFinal(RowActions& actions, const Text& result, const Text& final) {
    actions.notices.ShowFor(actions.window, actions.clock, result, kResultTextTime, final);
}

}  // namespace

void OnListDoubleClicked(RowActions& actions) {
    const int row = actions.window.SelectedRow();
    const Text workId = actions.window.Cell(row, kWorkIdColumn);
    // A video row only gets the notice here; there is no return, so it is still resolved and
    // previewed.
    if (IsVideo(actions.window.Cell(row, kFormatColumn))) {
        actions.messages.Show(texts::VideoUnsupported(), Text{});
    }
    // Each double click takes the next number, starting at 1. A worker whose number is no longer
    // the latest, as when click 1 resolves after click 2, drops its address.
    const std::uint64_t preview = ++actions.latestPreview;
    actions.workers.Start([&actions, workId, preview] {
        const Text address = ResolvePlayAddress(actions.http, workId);
        if (preview == actions.latestPreview) {
            actions.player.SetMediaAddress(address);
        }
    });
}

void OnCopyNameChosen(RowActions& actions) {
    const Text name = actions.window.Cell(actions.window.SelectedRow(), kNameColumn);
    // An empty name leaves the clipboard as it was and reports failure.
    if (!name.empty()) {
        actions.clipboard.SetText(name);
    }
    const Text& result = name.empty() ? texts::NameCopyFailed() : texts::NameCopied();
    const std::uint64_t notice = actions.notices.Show(actions.window, result);
    actions.workers.Start([&actions, notice] {
        actions.clock.Wait(kResultTextTime);
        actions.notices.Finish(actions.window, notice, texts::ForumName());
    });
}

void OnCopyAddressChosen(RowActions& actions) {
    const int row = actions.window.SelectedRow();
    // Both cells are copied into the job here, on the window's thread, so the worker never reads
    // the window.
    actions.workers.Start([&actions, formatWord = actions.window.Cell(row, kFormatColumn),
                           workId = actions.window.Cell(row, kWorkIdColumn)] {
        CopyAddressWorker(actions, formatWord, workId);
    });
}

void CopyAddressWorker(RowActions& actions, const Text& formatWord, const Text& workId) {
    if (IsVideo(formatWord)) {
        ShowResultThenFinal(actions, texts::VideoUnsupported(), texts::ForumHost());
        return;
    }
    const Text address = ResolvePlayAddress(actions.http, workId);
    if (!address.empty()) {
        actions.clipboard.SetText(address);
    }
    ShowResultThenFinal(actions,
                        address.empty() ? texts::AddressCopyFailed() : texts::AddressCopied(),
                        texts::ForumName());
}

}  // namespace brelloq
