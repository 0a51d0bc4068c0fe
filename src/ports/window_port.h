#pragma once

// The window as the fetch pipeline and the row actions see it: the few controls they
// read and write. All texts are GB18030.
//
// Every method may be called from any thread. Updates made by one thread take effect in
// the order that thread made them. Reads return the window's current state and never
// wait for the window's thread, so a worker cannot deadlock against a closing window.

#include <functional>
#include <vector>

#include "ports/program_texts.h"
#include "text/text.h"

namespace brelloq {

class WindowPort {
  public:
    virtual ~WindowPort() = default;

    // The address box.
    virtual Text AddressText() = 0;

    // The status label.
    virtual void SetStatusText(const Text& text) = 0;

    // The fetch button.
    virtual void SetFetchButtonEnabled(bool enabled) = 0;
    virtual void SetFetchButtonCaption(const Text& caption) = 0;

    // The song list: columns 0 name, 1 work id, 2 format word. Rows are numbered from 0 in
    // the order they were appended, and keep their number whatever order the list shows
    // them in (the user may sort it): a number names a row, never a place in the list.
    // DeleteAllRows also brings back the order of appending.
    virtual void DeleteAllRows() = 0;
    virtual void AppendRow() = 0;
    // A cell of a row the list does not have is left alone: no row is added.
    virtual void SetCell(int row, int column, const Text& text) = 0;
    // The empty text for a cell the list does not have.
    virtual Text Cell(int row, int column) = 0;
    // The row the user acts on: the current row (the one last clicked, right-clicked or
    // moved to with the keys) when it is selected, otherwise the first selected row as the
    // list shows them; -1 without a selection.
    virtual int SelectedRow() = 0;
    // Every selected row, in the order the list shows them. A list that selects one row at
    // most has this default.
    virtual std::vector<int> SelectedRows() {
        const int row = SelectedRow();
        return row < 0 ? std::vector<int>{} : std::vector<int>{row};
    }
    // Whether a click on the list's header sorts the rows; false from the moment a fetch
    // begins until the list has taken its last cell. A list without a header to click has
    // this default, which does nothing.
    virtual void SetListSortable(bool /*sortable*/) {}

    // Runs `task` on the window's thread, after every update the calling thread made so far,
    // for what only that thread may do (a message box). A task posted while the window
    // closes may never run.
    virtual void RunOnWindowThread(std::function<void()> task) = 0;
};

// The fetch button's two states: ready (enabled, "点击获取下载地址") and busy (disabled,
// "请稍等，正在获取数据。"), each set as the state and then the caption.
inline void ShowFetchButtonReady(WindowPort& window) {
    window.SetFetchButtonEnabled(true);
    window.SetFetchButtonCaption(texts::ButtonReady());
}

inline void ShowFetchButtonBusy(WindowPort& window) {
    window.SetFetchButtonEnabled(false);
    window.SetFetchButtonCaption(texts::ButtonBusy());
}

}  // namespace brelloq
