#pragma once

// The window's controls as the workers see them (WindowPort), on Qt widgets.
//
// Workers never touch a widget. Each update is put on one queue, in the order it was
// made, and the window's thread applies the queue in slices of a few milliseconds, so a
// run that writes thousands of cells never stalls the window. Reads do not go to the
// widgets at all: they come from a mirror of the address box, the list's cells (by row
// number) and its selection, which the window's thread keeps current under a lock. A worker
// therefore never waits for the window's thread, not even while the window is closing.

#include <array>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include <QObject>

#include "ports/window_port.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace brelloq {

class SongList;

class QtWindowPort final : public QObject, public WindowPort {
  public:
    QtWindowPort(QLineEdit* address, QPushButton* button, QLabel* status, SongList* list,
                 QObject* parent);

    Text AddressText() override;
    void SetStatusText(const Text& text) override;
    void SetFetchButtonEnabled(bool enabled) override;
    void SetFetchButtonCaption(const Text& caption) override;
    void DeleteAllRows() override;
    void AppendRow() override;
    void SetCell(int row, int column, const Text& text) override;
    Text Cell(int row, int column) override;
    int SelectedRow() override;
    std::vector<int> SelectedRows() override;
    void SetListSortable(bool sortable) override;
    // The task may open a box: the updates queued behind it go on while the box is open.
    void RunOnWindowThread(std::function<void()> task) override;

    using Update = std::function<void()>;

    // Any thread: runs `update` on the window's thread, after every update queued so far.
    // The clipboard and the player go through here too, so that one worker's changes
    // reach the screen in the order it made them.
    void Post(Update update);

  private:
    // New rows wait beside the list, filled but not yet in it, and join it together at the
    // end of a slice: one insertion instead of one per row.
    void ApplySlice();
    // Inside a slice: the rest of the queue goes on in slices of its own, which a box's
    // event loop runs while the current update holds this one.
    void HandOnTheQueue();
    void MirrorAddress();
    void MirrorSelection();

    QLineEdit* address_;
    QPushButton* button_;
    QLabel* status_;
    SongList* list_;

    std::mutex queueMutex_;
    std::deque<Update> queue_;
    bool slicePosted_ = false;

    std::mutex mirrorMutex_;
    Text mirroredAddress_;
    std::vector<std::array<Text, 3>> mirroredCells_;
    int mirroredCurrent_ = -1;
    std::vector<int> mirroredSelection_;
};

}  // namespace brelloq
