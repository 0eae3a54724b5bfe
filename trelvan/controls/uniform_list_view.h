#pragma once
// A list view whose rows all have one height, for lists that can be very long and change at the
// head often (the upload queue: 100,000 rows, one removed per uploaded file).
//
// QListView lays out every row of the model again after each insertion or removal, even with
// uniform item sizes: a queue of N rows costs O(N) per uploaded file. This view places row r at
// r × rowHeight and computes everything it needs (the rows in view, the row under a point, the
// scroll range, key moves) from that, so a change costs the same whatever the list's length.
//
// It stays a QListView for everything else (selection, the accessible list and its rows, wheel
// and scroll bar handling, key handling) and scrolls by whole rows. Hidden rows, wrapping, icon
// mode and drag and drop are not supported.

#include <QListView>

namespace trelvan {

class UniformListView : public QListView {
    Q_OBJECT
public:
    explicit UniformListView(int rowHeight, QWidget* parent = nullptr);

    int rowHeight() const { return rowHeight_; }
    // Rows that fit in the viewport (at least one).
    int rowsInView() const;

    QRect visualRect(const QModelIndex& index) const override;
    QModelIndex indexAt(const QPoint& point) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    void doItemsLayout() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void focusOutEvent(QFocusEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;
    QSize viewportSizeHint() const override;

private:
    int rowCount() const;
    int firstRowInView() const;
    QModelIndex indexOfRow(int row) const;
    bool isOurs(const QModelIndex& index) const;

    int rowHeight_;
    int keptRow_ = -1;  // the current row while the focus is elsewhere
};

}  // namespace trelvan
