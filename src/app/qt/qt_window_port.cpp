#include "app/qt/qt_window_port.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "app/qt/qt_text.h"
#include "text/charset.h"

namespace brelloq {
namespace {

constexpr qint64 kSliceMilliseconds = 8;
constexpr int kColumns = 3;

bool ValidColumn(int column) {
    return column >= 0 && column < kColumns;
}

}  // namespace

QtWindowPort::QtWindowPort(QLineEdit* address, QPushButton* button, QLabel* status,
                           QTreeWidget* list, QObject* parent)
    : QObject(parent), address_(address), button_(button), status_(status), list_(list) {
    MirrorAddress();
    connect(address_, &QLineEdit::textChanged, this, &QtWindowPort::MirrorAddress);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &QtWindowPort::MirrorSelection);
}

QtWindowPort::~QtWindowPort() {
    qDeleteAll(waitingRows_);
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
            mirroredCells_.clear();
            mirroredSelection_ = -1;
        }
        qDeleteAll(waitingRows_);
        waitingRows_.clear();
        list_->clear();
    });
}

void QtWindowPort::AppendRow() {
    Post([this] {
        {
            std::lock_guard lock(mirrorMutex_);
            mirroredCells_.emplace_back();
        }
        auto* item = new QTreeWidgetItem;
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);  // the format column
        waitingRows_.append(item);
    });
}

QTreeWidgetItem* QtWindowPort::Row(int row) {
    const int inList = list_->topLevelItemCount();
    if (row < 0) {
        return nullptr;
    }
    if (row < inList) {
        return list_->topLevelItem(row);
    }
    return row - inList < waitingRows_.size() ? waitingRows_[row - inList] : nullptr;
}

void QtWindowPort::InsertWaitingRows() {
    if (!waitingRows_.isEmpty()) {
        list_->addTopLevelItems(waitingRows_);
        waitingRows_.clear();
    }
}

void QtWindowPort::SetCell(int row, int column, const Text& text) {
    if (!ValidColumn(column)) {
        return;
    }
    Post([this, row, column, text, shown = ToQString(text)] {
        QTreeWidgetItem* item = Row(row);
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
    if (row < 0 || static_cast<std::size_t>(row) >= mirroredCells_.size() || !ValidColumn(column)) {
        return {};
    }
    return mirroredCells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

int QtWindowPort::SelectedRow() {
    std::lock_guard lock(mirrorMutex_);
    return mirroredSelection_;
}

void QtWindowPort::Post(Update update) {
    bool postSlice = false;
    {
        std::lock_guard lock(queueMutex_);
        queue_.push_back(std::move(update));
        postSlice = !slicePosted_;
        slicePosted_ = true;
    }
    if (postSlice) {
        QMetaObject::invokeMethod(this, &QtWindowPort::ApplySlice, Qt::QueuedConnection);
    }
}

void QtWindowPort::RunOnWindowThread(std::function<void()> task) {
    Post([this, task = std::move(task)] {
        HandOnTheQueue();
        task();
    });
}

void QtWindowPort::HandOnTheQueue() {
    InsertWaitingRows();  // the rows so far are in the list under the box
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
            if (slice.elapsed() >= kSliceMilliseconds) {
                posted = true;  // let the window paint and take input; go on in the next slice
                break;
            }
            update = std::move(queue_.front());
            queue_.pop_front();
        }
        update();
    }
    InsertWaitingRows();
    if (posted) {
        QMetaObject::invokeMethod(this, &QtWindowPort::ApplySlice, Qt::QueuedConnection);
    }
}

void QtWindowPort::MirrorAddress() {
    const Text address = Gb(address_->text().toStdString());
    std::lock_guard lock(mirrorMutex_);
    mirroredAddress_ = address;
}

void QtWindowPort::MirrorSelection() {
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    const int row = selected.isEmpty() ? -1 : list_->indexOfTopLevelItem(selected.first());
    std::lock_guard lock(mirrorMutex_);
    mirroredSelection_ = row;
}

}  // namespace brelloq
