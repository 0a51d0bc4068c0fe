#pragma once

// The window's controls as the workers see them (WindowPort), on Qt widgets: the queued
// port of the shell, given the widgets' operations. The window's thread applies the queue
// when the event it posts to itself comes; the port mirrors the address box, the selection,
// the current item and the list's layout (a sort) as they change.

#include <QObject>

#include "shell/queued_window_port.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace brelloq {

class SongList;

class QtWindowPort final : public QObject, public QueuedWindowPort {
  public:
    QtWindowPort(QLineEdit* address, QPushButton* button, QLabel* status, SongList* list,
                 QObject* parent);

  private:
    Update StatusTextUpdate(const Text& text) override;
    Update CaptionUpdate(const Text& caption) override;
    std::function<bool()> CellUpdate(int row, int column, const Text& text) override;
    void ShowButtonEnabled(bool enabled) override;
    void ShowSortable(bool sortable) override;
    void DeleteShownRows() override;
    void AppendShownRow() override;
    void InsertWaitingRows() override;
    void WakeWindowThread() override;

    void MirrorAddress();
    void MirrorSelection();

    QLineEdit* address_;
    QPushButton* button_;
    QLabel* status_;
    SongList* list_;
};

}  // namespace brelloq
