/*
 * Keeps the song list's rows by number. rows_ holds every row in append order, whether it is still
 * waiting or already shown, so cell updates and actions find a row by number after any sort. New
 * rows gather in waiting_ and enter the tree in one batch; the tree's own clear removes only
 * inserted rows, so the waiting ones are deleted separately. All sorting goes through SongItem's
 * operator<, which asks the list's ListOrder through Before; a header click moves the order on,
 * and ShowOrder sorts again and sets the mark.
 */
#include "qt/song_list.h"

#include <algorithm>

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLocale>

#include "ports/program_texts.h"
#include "qt/qt_text.h"

namespace brelloq {
namespace {

constexpr int kNameColumn = 0;
// Column 1, between these two, holds the address.
constexpr int kFormatColumn = 2;

// A row that knows its number, and compares by the list's order.
class SongItem final : public QTreeWidgetItem {
  public:
    // UserType marks the item as a row, which NumberOf checks before it casts.
    explicit SongItem(int number) : QTreeWidgetItem(UserType), number_(number) {
        setTextAlignment(kFormatColumn, Qt::AlignRight | Qt::AlignVCenter);
    }
    int Number() const { return number_; }
    bool operator<(const QTreeWidgetItem& other) const override {
        const auto* list = static_cast<const SongList*>(treeWidget());
        // An item not yet in a tree, such as a waiting row, falls back to append order.
        return list != nullptr ? list->Before(*this, other) : number_ < NumberOf(other);
    }
    // -1 for an item that is not a row of the list.
    static int NumberOf(const QTreeWidgetItem& item) {
        // Any other item type gives -1, so the cast is made only for a SongItem.
        return item.type() == UserType ? static_cast<const SongItem&>(item).number_ : -1;
    }

  private:
    int number_;
};

int NumberOf(const QTreeWidgetItem* item) {
    return item != nullptr ? SongItem::NumberOf(*item) : -1;
}

}  // namespace

SongList::SongList(QWidget* parent)
    : QTreeWidget(parent),
      // The singers' names are Chinese whatever the system's language: pinyin order always.
      collator_(QLocale(QLocale::Chinese, QLocale::China)),
      videoWord_(ToQString(texts::VideoWord())) {
    setColumnCount(3);
    setHeaderLabels({QStringLiteral("歌名（双击试听,右键选项）"), QStringLiteral("地址"),
                     QStringLiteral("格式")});
    headerItem()->setTextAlignment(kFormatColumn, Qt::AlignRight | Qt::AlignVCenter);
    // Minimum section size 0 lets the address column below shrink to width 0, which hides it but
    // keeps its text.
    header()->setMinimumSectionSize(0);
    header()->setStretchLastSection(false);
    setColumnWidth(0, 190);
    setColumnWidth(1, 0);
    setColumnWidth(2, 60);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    // Clickable from the start, matching sortable_'s initial true.
    header()->setSectionsClickable(true);
    // No mark until a header click chooses an order.
    header()->setSortIndicatorShown(false);
    connect(header(), &QHeaderView::sectionClicked, this, &SongList::OnHeaderClicked);
    setAttribute(Qt::WA_InputMethodEnabled);
}

SongList::~SongList() {
    // Waiting rows are not in the tree, so the tree's own destruction does not delete them.
    qDeleteAll(waiting_);
}

void SongList::AppendRow() {
    // Numbers count from 0 in append order: the third row appended after a clear is number 2.
    auto* item = new SongItem(static_cast<int>(rows_.size()));
    rows_.push_back(item);
    waiting_.append(item);
}

void SongList::InsertWaitingRows() {
    if (!waiting_.isEmpty()) {
        addTopLevelItems(waiting_);
        waiting_.clear();
    }
}

void SongList::DeleteAllRows() {
    qDeleteAll(waiting_);
    waiting_.clear();
    // clear deletes the shown items, and rows_ then drops its pointers to them.
    clear();
    rows_.clear();
    order_.Reset();
    header()->setSortIndicatorShown(false);
}

QTreeWidgetItem* SongList::Row(int number) const {
    // Out-of-range numbers, including negative ones, give null.
    return number >= 0 && static_cast<std::size_t>(number) < rows_.size()
               ? rows_[static_cast<std::size_t>(number)]
               : nullptr;
}

void SongList::SetSortable(bool sortable) {
    sortable_ = sortable;
    // The header stops taking clicks, and OnHeaderClicked also ignores them while sortable_ is
    // false.
    header()->setSectionsClickable(sortable);
}

int SongList::CurrentRow() const {
    // The current item counts only when it is also selected. Otherwise the result is the first
    // selected row as shown, or -1 when nothing is selected.
    const QTreeWidgetItem* current = currentItem();
    if (current != nullptr && current->isSelected()) {
        return NumberOf(current);
    }
    const std::vector<int> selected = SelectedRows();
    return selected.empty() ? -1 : selected.front();
}

std::vector<int> SongList::SelectedRows() const {
    // One index per selected row, from column 0. They come in selection order and are sorted here
    // by shown position: selecting shown rows 4 and then 1 gives row 1's number, then row 4's.
    QModelIndexList selected = selectionModel()->selectedRows(kNameColumn);
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<int> numbers;
    numbers.reserve(static_cast<std::size_t>(selected.size()));
    for (const QModelIndex& index : selected) {
        numbers.push_back(NumberOf(itemFromIndex(index)));
    }
    return numbers;
}

int SongList::RightClicked(const QPoint& at) {
    QTreeWidgetItem* item = itemAt(at);
    if (item == nullptr) {
        return -1;
    }
    const QModelIndex index = indexFromItem(item, kNameColumn);
    // A right-click inside the selection keeps it, so a menu acts on every selected row; outside
    // it, the clicked row alone becomes selected.
    selectionModel()->setCurrentIndex(
        index, item->isSelected()
                   ? QItemSelectionModel::NoUpdate
                   : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return NumberOf(item);
}

bool SongList::Before(const QTreeWidgetItem& a, const QTreeWidgetItem& b) const {
    // Each side carries its number and whether its format cell shows the video word. Names are
    // compared by the collator, looked up through Row by number.
    return order_.Before(
        {SongItem::NumberOf(a), a.text(kFormatColumn) == videoWord_},
        {SongItem::NumberOf(b), b.text(kFormatColumn) == videoWord_}, [this](int x, int y) {
            return collator_.compare(Row(x)->text(kNameColumn), Row(y)->text(kNameColumn));
        });
}

void SongList::keyboardSearch(const QString& search) {
    const QModelIndex current = currentIndex();
    // Moves the current index to the name column without changing the selection, because the base
    // search matches from the current column.
    if (current.isValid() && current.column() != kNameColumn) {
        selectionModel()->setCurrentIndex(current.siblingAtColumn(kNameColumn),
                                          QItemSelectionModel::NoUpdate);
    }
    QTreeWidget::keyboardSearch(search);
}

void SongList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTreeWidget::currentChanged(current, previous);
    setAttribute(Qt::WA_InputMethodEnabled);
}

void SongList::OnHeaderClicked(int column) {
    // Click reports whether the order changed; nothing is re-sorted when it did not.
    if (sortable_ && order_.Click(column)) {
        ShowOrder();
    }
}

void SongList::ShowOrder() {
    sortItems(kNameColumn, Qt::AscendingOrder);  // by Before, whatever the column
    // A negative column means no mark, as in the service's own order.
    const int marked = order_.MarkedColumn();
    header()->setSortIndicatorShown(marked >= 0);
    if (marked >= 0) {
        header()->setSortIndicator(marked,
                                   order_.Descending() ? Qt::DescendingOrder : Qt::AscendingOrder);
    }
}

}  // namespace brelloq
