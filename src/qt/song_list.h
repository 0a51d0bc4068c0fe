#pragma once

// The song list (超级列表框1) on Qt: three columns (name, the hidden work id, format) whose
// rows carry their number, the order a fetch appended them in, so that a sort never moves
// an action to another row. Several rows can be selected: Ctrl+click, Shift+click, Ctrl+A,
// Shift+Up/Down; a plain click selects one. Typing the first letters of a name moves to the
// next row that begins so, Chinese from an input method too. While the list is sortable, a
// click on the name or format column's header moves its order on (ListOrder): names in
// Chinese collation (QCollator, pinyin) in every locale, formats audio first; the header
// shows the sort mark.
// Window's thread only.

#include <vector>

#include <QCollator>
#include <QList>
#include <QString>
#include <QTreeWidget>

#include "shell/list_order.h"

namespace brelloq {

class SongList final : public QTreeWidget {
  public:
    explicit SongList(QWidget* parent);
    ~SongList() override;

    // A new row, number `RowCount()`, waits beside the list until InsertWaitingRows.
    void AppendRow();
    void InsertWaitingRows();
    // Every row goes, and the order is the service's again.
    void DeleteAllRows();
    // The row of number `number`, waiting or in the list; null for one the list has not.
    QTreeWidgetItem* Row(int number) const;

    void SetSortable(bool sortable);
    const ListOrder& Order() const { return order_; }

    // By number: the row the user acts on (WindowPort::SelectedRow), and every selected row
    // in the order the list shows them.
    int CurrentRow() const;
    std::vector<int> SelectedRows() const;
    // A right-click at `at` (the viewport's coordinates): the row there becomes the current
    // one, and the only one selected unless it is selected already. Its number, or -1 where
    // there is no row.
    int RightClicked(const QPoint& at);

    // Whether `a` comes before `b` in the list's order.
    bool Before(const QTreeWidgetItem& a, const QTreeWidgetItem& b) const;

  protected:
    // The search goes by the name column, wherever in the row the current cell is.
    void keyboardSearch(const QString& search) override;
    // The list takes an input method's text (Chinese typed to find a row), which an item
    // view takes only where it edits items: set again at each change of the current row.
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

  private:
    void OnHeaderClicked(int column);
    // Sorts the rows in the order and marks the header.
    void ShowOrder();

    std::vector<QTreeWidgetItem*> rows_;  // by number, in the list or waiting
    QList<QTreeWidgetItem*> waiting_;
    ListOrder order_;
    QCollator collator_;
    QString videoWord_;
    bool sortable_ = true;
};

}  // namespace brelloq
