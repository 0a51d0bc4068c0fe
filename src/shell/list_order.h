#pragma once

// The order the song list shows its rows in, as both windows sort it: the service's order
// (the order a fetch filled the rows, row numbers rising), or sorted by the name or the
// format column. A click on a column's header moves the order on: another column sorts by
// that column; a second click on the same column reverses the order; a third brings back
// the service's. Names sort in the user's language (each window compares them with its
// platform's collation); formats put audio (音乐) before video (视频). Rows that compare
// equal keep the service's order, so a reversed order is the exact reverse of the order it
// reverses. A plain value: one thread at a time.

namespace brelloq {

class ListOrder {
  public:
    enum class Column { None, Name, Format };

    // A click on the header of list column `column` (0 name, 1 work id, 2 format). The
    // hidden work id column, and any other, change nothing. True when the order changed.
    bool Click(int column);
    // Back to the service's order.
    void Reset();

    Column SortedBy() const { return column_; }
    bool Descending() const { return descending_; }
    // The list column whose header shows the sort mark, or -1 for none.
    int MarkedColumn() const;

    // A row as the order looks at it: its number (the service's order) and its format.
    struct Row {
        int number;
        bool video;
    };
    // Whether `a` comes before `b`. `compareNames(numberA, numberB)` compares the two rows'
    // names in the user's language (negative, 0 or positive); it is called only while the
    // order is by name.
    template <typename CompareNames>
    bool Before(const Row& a, const Row& b, CompareNames compareNames) const {
        int order = 0;
        if (column_ == Column::Name) {
            order = compareNames(a.number, b.number);
        } else if (column_ == Column::Format) {
            order = static_cast<int>(a.video) - static_cast<int>(b.video);
        }
        if (order == 0) {
            order = a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
        }
        return descending_ ? order > 0 : order < 0;
    }

  private:
    Column column_ = Column::None;
    bool descending_ = false;
};

}  // namespace brelloq
