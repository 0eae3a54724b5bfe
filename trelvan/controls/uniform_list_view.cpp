#include "trelvan/controls/uniform_list_view.h"

#include <QAbstractItemDelegate>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <algorithm>
#if QT_CONFIG(accessibility)
#include <QAccessible>
#endif

namespace trelvan {

UniformListView::UniformListView(int rowHeight, QWidget* parent)
    : QListView(parent), rowHeight_(std::max(1, rowHeight)) {
    setUniformItemSizes(true);
    // The scroll bars count rows (as a list scrolled by items does): the value is the first row
    // in view, so a view a whole number of rows high never shows a row cut off.
    setVerticalScrollMode(ScrollPerItem);
    setHorizontalScrollMode(ScrollPerPixel);
}

int UniformListView::rowCount() const { return model() ? model()->rowCount(rootIndex()) : 0; }

int UniformListView::rowsInView() const { return std::max(1, viewport()->height() / rowHeight_); }

int UniformListView::firstRowInView() const { return verticalScrollBar()->value(); }

bool UniformListView::isOurs(const QModelIndex& index) const {
    return index.isValid() && index.model() == model() && index.parent() == rootIndex() &&
           index.column() == modelColumn();
}

QModelIndex UniformListView::indexOfRow(int row) const {
    if (!model() || row < 0 || row >= rowCount()) return {};
    return model()->index(row, modelColumn(), rootIndex());
}

QRect UniformListView::visualRect(const QModelIndex& index) const {
    if (!isOurs(index)) return {};
    return {0, index.row() * rowHeight_ - verticalOffset(), viewport()->width(), rowHeight_};
}

QModelIndex UniformListView::indexAt(const QPoint& point) const {
    if (point.x() < 0 || point.x() >= viewport()->width() || point.y() < 0) return {};
    return indexOfRow((point.y() + verticalOffset()) / rowHeight_);
}

void UniformListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!isOurs(index)) return;
    const int row = index.row();
    const int first = firstRowInView();
    const int shown = rowsInView();
    int target = first;
    switch (hint) {
        case EnsureVisible:
            if (row < first)
                target = row;
            else if (row >= first + shown)
                target = row - shown + 1;
            break;
        case PositionAtTop:
            target = row;
            break;
        case PositionAtBottom:
            target = row - shown + 1;
            break;
        case PositionAtCenter:
            target = row - shown / 2;
            break;
    }
    verticalScrollBar()->setValue(target);  // the scroll bar keeps it within its range
}

void UniformListView::doItemsLayout() {
    // Nothing to lay out: the rows' places follow from their numbers. The scroll range and a
    // repaint are what a change of the rows still needs.
    QAbstractItemView::doItemsLayout();
}

void UniformListView::updateGeometries() {
    const int shown = rowsInView();
    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(1);
    bar->setPageStep(shown);
    bar->setRange(0, std::max(0, rowCount() - shown));
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

int UniformListView::horizontalOffset() const { return 0; }

int UniformListView::verticalOffset() const { return firstRowInView() * rowHeight_; }

void UniformListView::scrollContentsBy(int, int dy) {
    // dy counts rows (see the constructor).
    if (dy != 0) viewport()->scroll(0, dy * rowHeight_);
}

void UniformListView::paintEvent(QPaintEvent* event) {
    const int rows = rowCount();
    if (rows == 0 || !itemDelegate()) return;
    const QRect area = event->rect();
    const int offset = verticalOffset();
    const int first = std::max(0, (area.top() + offset) / rowHeight_);
    const int last = std::min(rows - 1, (area.bottom() + offset) / rowHeight_);

    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State base = option.state;
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const QItemSelectionModel* selection = selectionModel();
    QPainter painter(viewport());
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = indexOfRow(row);
        option.rect = visualRect(index);
        option.state = base;
        if (selection && selection->isSelected(index)) option.state |= QStyle::State_Selected;
        if (!(model()->flags(index) & Qt::ItemIsEnabled)) {
            option.state &= ~QStyle::State_Enabled;
            option.palette.setCurrentColorGroup(QPalette::Disabled);
        } else {
            option.palette.setCurrentColorGroup(QPalette::Normal);
        }
        if (focus && index == current) option.state |= QStyle::State_HasFocus;
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

QModelIndex UniformListView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int rows = rowCount();
    if (rows == 0) return {};
    const QModelIndex current = currentIndex();
    if (!isOurs(current)) return indexOfRow(0);
    const int row = current.row();
    int target = row;
    switch (action) {
        case MoveUp:
        case MovePrevious:
            target = row - 1;
            break;
        case MoveDown:
        case MoveNext:
            target = row + 1;
            break;
        case MovePageUp:
            target = row - rowsInView();
            break;
        case MovePageDown:
            target = row + rowsInView();
            break;
        case MoveHome:
            target = 0;
            break;
        case MoveEnd:
            target = rows - 1;
            break;
        case MoveLeft:
        case MoveRight:
            break;
    }
    return indexOfRow(std::clamp(target, 0, rows - 1));
}

void UniformListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    if (!selectionModel()) return;
    const int rows = rowCount();
    const QRect r = rect.normalized();
    const int offset = verticalOffset();
    const int first = std::max(0, (r.top() + offset) / rowHeight_);
    const int last = std::min(rows - 1, (r.bottom() + offset) / rowHeight_);
    if (rows == 0 || first > last || r.right() < 0 || r.left() >= viewport()->width()) {
        // Outside every row: only what clears the selection still applies.
        selectionModel()->select(QItemSelection(), command);
        return;
    }
    selectionModel()->select(QItemSelection(indexOfRow(first), indexOfRow(last)), command);
}

QRegion UniformListView::visualRegionForSelection(const QItemSelection& selection) const {
    // Only the part in view matters; a huge selection is clipped, not walked.
    const int first = firstRowInView();
    const int last = first + rowsInView();
    QRegion region;
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.parent() != rootIndex()) continue;
        const int top = std::max(range.top(), first);
        const int bottom = std::min(range.bottom(), last);
        if (top > bottom) continue;
        region += QRect(0, top * rowHeight_ - verticalOffset(), viewport()->width(),
                        (bottom - top + 1) * rowHeight_);
    }
    return region;
}

QSize UniformListView::viewportSizeHint() const {
    return {viewport()->width(), rowCount() * rowHeight_};
}

// QListView reports the row of these events through its own layout, which this view does not
// keep: the same events go out with the row number.
void UniformListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
#if QT_CONFIG(accessibility)
    if (QAccessible::isActive()) {
        // The row that was current is no longer focused: said, so that assistive technology does
        // not keep a focused state for it.
        if (isOurs(previous)) {
            if (QAccessibleInterface* list = QAccessible::queryAccessibleInterface(this)) {
                if (QAccessibleInterface* row = list->child(previous.row())) {
                    QAccessible::State changed;
                    changed.focused = true;
                    QAccessibleStateChangeEvent event(row, changed);
                    QAccessible::updateAccessibility(&event);
                }
            }
        }
        if (isOurs(current) && hasFocus()) {
            QAccessibleEvent event(this, QAccessible::Focus);
            event.setChild(current.row());
            QAccessible::updateAccessibility(&event);
        }
    }
#endif
    QAbstractItemView::currentChanged(current, previous);
}

// A row is focused only while the list has the keyboard: the current row is let go when the
// focus leaves and taken up again when it comes back (a list row reports itself focused whenever
// it is current).
void UniformListView::focusOutEvent(QFocusEvent* event) {
    const QModelIndex current = currentIndex();
    if (isOurs(current)) {
        keptRow_ = current.row();
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    QListView::focusOutEvent(event);
}

void UniformListView::focusInEvent(QFocusEvent* event) {
    if (!currentIndex().isValid() && keptRow_ >= 0 && keptRow_ < rowCount())
        selectionModel()->setCurrentIndex(indexOfRow(keptRow_), QItemSelectionModel::NoUpdate);
    keptRow_ = -1;
    QListView::focusInEvent(event);
}

void UniformListView::selectionChanged(const QItemSelection& selected,
                                       const QItemSelection& deselected) {
#if QT_CONFIG(accessibility)
    if (QAccessible::isActive()) {
        const auto report = [this](const QItemSelection& change, QAccessible::Event kind) {
            if (change.isEmpty() || !isOurs(change.first().topLeft())) return;
            QAccessibleEvent event(this, kind);
            event.setChild(change.first().top());
            QAccessible::updateAccessibility(&event);
        };
        report(selected, QAccessible::SelectionAdd);
        report(deselected, QAccessible::SelectionRemove);
    }
#endif
    QAbstractItemView::selectionChanged(selected, deselected);
}

}  // namespace trelvan
