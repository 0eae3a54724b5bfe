#pragma once
// Draws the rows of the queue list: the row picture, the name in white at size 8 and the size
// text in grey at size 7.

#include <QPixmap>
#include <QStyledItemDelegate>

class QueueRowDelegate : public QStyledItemDelegate {
public:
    explicit QueueRowDelegate(QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static constexpr int kRowHeight = 29;

private:
    QPixmap row_;
};
