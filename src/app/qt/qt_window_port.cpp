/*
 * Keeps the Qt window and the workers apart: each write becomes an update that Post queues and
 * ApplySlice runs on the window's thread, and each read returns a mirror field under mirrorMutex_.
 * The mirror follows the widgets: the selection and the address through Qt signals, the cells
 * through the same queued updates that change the list. At most one ApplySlice event is pending at
 * a time, which slicePosted_ records under queueMutex_.
 */
#include "app/qt/qt_window_port.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/qt/qt_text.h"
#include "app/qt/song_list.h"
#include "text/charset.h"

namespace brelloq {
namespace {

// A slice stops taking updates once it has run this long.
constexpr qint64 kSliceMilliseconds = 8;
constexpr int kColumns = 3;

bool ValidColumn(int column) {
    return column >= 0 && column < kColumns;
}

}  // namespace

QtWindowPort::QtWindowPort(QLineEdit* address, QPushButton* button, QLabel* status, SongList* list,
                           QObject* parent)
    : QObject(parent), address_(address), button_(button), status_(status), list_(list) {
    // Mirrors the starting text, since textChanged fires only on later edits.
    MirrorAddress();
    connect(address_, &QLineEdit::textChanged, this, &QtWindowPort::MirrorAddress);
    // The selection, the current row, and the order the selected rows are shown in.
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &QtWindowPort::MirrorSelection);
    connect(list_, &QTreeWidget::currentItemChanged, this, &QtWindowPort::MirrorSelection);
    // Sorting reorders rows without changing the selection, and the mirror's row numbers have to
    // follow it.
    connect(list_->model(), &QAbstractItemModel::layoutChanged, this,
            &QtWindowPort::MirrorSelection);
}

Text QtWindowPort::AddressText() {
    std::lock_guard lock(mirrorMutex_);
    return mirroredAddress_;
}

void QtWindowPort::SetStatusText(const Text& text) {
    Post([this, shown = ToQString(text)] { status_->setText(shown); });
}

void QtWindowPort::SetFetchButtonEnabled(bool enabled) {
    Post([this, enabled] { button_->setEnabled(enabled); });
}

void QtWindowPort::SetFetchButtonCaption(const Text& caption) {
    Post([this, shown = ToQString(caption)] { button_->setText(shown); });
}

void QtWindowPort::DeleteAllRows() {
    Post([this] {
        {
            std::lock_guard lock(mirrorMutex_);
            // The mirror is cleared when the update runs, not at the call, so until then Cell
            // still returns the old rows.
            mirroredCells_.clear();
            mirroredCurrent_ = -1;
            mirroredSelection_.clear();
        }
        list_->DeleteAllRows();
    });
}

void QtWindowPort::AppendRow() {
    Post([this] {
        {
            std::lock_guard lock(mirrorMutex_);
            // Each appended list row gets three empty cells in the mirror, so the mirror and the
            // list count their rows alike.
            mirroredCells_.emplace_back();
        }
        list_->AppendRow();
    });
}

void QtWindowPort::SetListSortable(bool sortable) {
    Post([this, sortable] { list_->SetSortable(sortable); });
}

void QtWindowPort::SetCell(int row, int column, const Text& text) {
    if (!ValidColumn(column)) {
        return;
    }
    // The text is kept twice: raw for the mirror, converted for the widget.
    Post([this, row, column, text, shown = ToQString(text)] {
        QTreeWidgetItem* item = list_->Row(row);
        if (item == nullptr) {
            return;  // no such row: nothing is added
        }
        {
            std::lock_guard lock(mirrorMutex_);
            mirroredCells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
        }
        item->setText(column, shown);
    });
}

Text QtWindowPort::Cell(int row, int column) {
    std::lock_guard lock(mirrorMutex_);
    // An unknown row or column reads as empty text.
    if (row < 0 || static_cast<std::size_t>(row) >= mirroredCells_.size() || !ValidColumn(column)) {
        return {};
    }
    return mirroredCells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

int QtWindowPort::SelectedRow() {
    std::lock_guard lock(mirrorMutex_);
    return mirroredCurrent_;
}

std::vector<int> QtWindowPort::SelectedRows() {
    std::lock_guard lock(mirrorMutex_);
    return mirroredSelection_;
}

void QtWindowPort::Post(Update update) {
    bool postSlice = false;
    {
        std::lock_guard lock(queueMutex_);
        queue_.push_back(std::move(update));
        // Only a Post that finds no slice pending posts one: three Posts in a row queue three
        // updates and one ApplySlice event.
        postSlice = !slicePosted_;
        slicePosted_ = true;
    }
    if (postSlice) {
        QMetaObject::invokeMethod(this, &QtWindowPort::ApplySlice, Qt::QueuedConnection);
    }
}

void QtWindowPort::RunOnWindowThread(std::function<void()> task) {
    Post([this, task = std::move(task)] {
        // Before the task, which may open a modal box, the next slice is posted so that the box's
        // event loop keeps applying updates.
        HandOnTheQueue();
        task();
    });
}

void QtWindowPort::HandOnTheQueue() {
    list_->InsertWaitingRows();  // the rows so far are in the list under the box
    // slicePosted_ stays set: the slice event posted here is pending from now on.
    QMetaObject::invokeMethod(this, &QtWindowPort::ApplySlice, Qt::QueuedConnection);
}

void QtWindowPort::ApplySlice() {
    QElapsedTimer slice;
    slice.start();
    bool posted = false;
    while (true) {
        Update update;
        {
            std::lock_guard lock(queueMutex_);
            if (queue_.empty()) {
                slicePosted_ = false;
                break;
            }
            // This is checked before popping, so the first update of a slice always runs, and an
            // empty queue clears slicePosted_ even past the time budget.
            if (slice.elapsed() >= kSliceMilliseconds) {
                posted = true;  // let the window paint and take input; go on in the next slice
                break;
            }
            update = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs outside the lock, so an update may itself Post without deadlock.
        update();
    }
    list_->InsertWaitingRows();
    if (posted) {
        // With updates left over, slicePosted_ stayed true, so this is the one pending event.
        QMetaObject::invokeMethod(this, &QtWindowPort::ApplySlice, Qt::QueuedConnection);
    }
}

void QtWindowPort::MirrorAddress() {
    const Text address = Gb(address_->text().toStdString());
    std::lock_guard lock(mirrorMutex_);
    mirroredAddress_ = address;
}

void QtWindowPort::MirrorSelection() {
    // The widgets are read before locking, so the lock covers only the assignment.
    const int current = list_->CurrentRow();
    std::vector<int> selected = list_->SelectedRows();
    std::lock_guard lock(mirrorMutex_);
    mirroredCurrent_ = current;
    mirroredSelection_ = std::move(selected);
}

}  // namespace brelloq
