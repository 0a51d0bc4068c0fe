/*
 * Connects the shell's queued window port to concrete Qt widgets. The methods that return an
 * Update convert the text at once and return closures that write to the label, the button or a
 * list cell later, when ApplySlice runs on the window's thread. The other overrides act on the
 * widgets directly. The wake-up posts a queued call to this object, and the address box and list
 * signals keep the shell's mirror of the address and the selection current.
 */
#include "qt/qt_window_port.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "qt/qt_text.h"
#include "qt/song_list.h"
#include "text/charset.h"

namespace brelloq {

QtWindowPort::QtWindowPort(QLineEdit* address, QPushButton* button, QLabel* status, SongList* list,
                           QObject* parent)
    : QObject(parent), address_(address), button_(button), status_(status), list_(list) {
    // Mirrors the starting text once, because textChanged fires only on later edits.
    MirrorAddress();
    connect(address_, &QLineEdit::textChanged, this, &QtWindowPort::MirrorAddress);
    // The selection, the current row, and the order the selected rows are shown in.
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &QtWindowPort::MirrorSelection);
    connect(list_, &QTreeWidget::currentItemChanged, this, &QtWindowPort::MirrorSelection);
    // layoutChanged follows a sort, which reorders SelectedRows' result without changing which
    // rows are selected.
    connect(list_->model(), &QAbstractItemModel::layoutChanged, this,
            &QtWindowPort::MirrorSelection);
}

QueuedWindowPort::Update QtWindowPort::StatusTextUpdate(const Text& text) {
    return [this, shown = ToQString(text)] { status_->setText(shown); };
}

QueuedWindowPort::Update QtWindowPort::CaptionUpdate(const Text& caption) {
    return [this, shown = ToQString(caption)] { button_->setText(shown); };
}

// Returns false when no row with that number exists, such as after DeleteAllRows, so the caller
// can tell the update did not land. Waiting rows are found too, since Row looks them up by number.
std::function<bool()> QtWindowPort::CellUpdate(int row, int column, const Text& text) {
    return [this, row, column, shown = ToQString(text)] {
        QTreeWidgetItem* item = list_->Row(row);
        if (item == nullptr) {
            return false;
        }
        item->setText(column, shown);
        return true;
    };
}

void QtWindowPort::ShowButtonEnabled(bool enabled) {
    button_->setEnabled(enabled);
}

void QtWindowPort::ShowSortable(bool sortable) {
    list_->SetSortable(sortable);
}

void QtWindowPort::DeleteShownRows() {
    list_->DeleteAllRows();
}

void QtWindowPort::AppendShownRow() {
    list_->AppendRow();
}

void QtWindowPort::InsertWaitingRows() {
    list_->InsertWaitingRows();
}

void QtWindowPort::WakeWindowThread() {
    // Queued on this object: dropped when the window, and the port with it, is gone.
    QMetaObject::invokeMethod(
        this, [this] { ApplySlice(); }, Qt::QueuedConnection);
}

void QtWindowPort::MirrorAddress() {
    // Converts the box's UTF-8 text to the shell's Text on each edit.
    Mirror().SetAddress(Gb(address_->text().toStdString()));
}

void QtWindowPort::MirrorSelection() {
    Mirror().SetSelection(list_->CurrentRow(), list_->SelectedRows());
}

}  // namespace brelloq
