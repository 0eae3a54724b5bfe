#pragma once
// Draws the rows of the queue list: the row picture, the name in white at size 8 and the size
// text in grey at size 7.

#include <QFontMetrics>
#include <QPixmap>
#include <QStyledItemDelegate>

class QueueRowDelegate : public QStyledItemDelegate {
public:
    explicit QueueRowDelegate(QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static constexpr int kRowHeight = 29;
    // The row's name as it fits in width: a long one shortened in the middle, keeping in view
    // where it differs from the rows beside it (the full name is the row's tooltip and
    // accessible name).
    static QString shownName(const QModelIndex& index, const QFontMetrics& metrics, int width);

private:
    QPixmap row_;
};
