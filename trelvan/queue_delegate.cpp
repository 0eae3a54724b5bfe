#include "trelvan/queue_delegate.h"

#include <QPainter>

#include "assets/assets.h"
#include "trelvan/core/upload_queue.h"
#include "trelvan/resources.h"

QueueRowDelegate::QueueRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent), row_(trelvan::picture(assets::kQueueRow)) {}

void QueueRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    painter->save();
    const QRect r = option.rect;
    painter->drawPixmap(r.topLeft(), row_);
    if (r.width() > row_.width() / row_.devicePixelRatio())  // wide list: repeat the row's end
        painter->drawPixmap(QRect(r.left() + 227, r.top(), r.width() - 227, r.height()), row_,
                            QRect(row_.width() - 26 * row_.devicePixelRatio(), 0,
                                  26 * row_.devicePixelRatio(), row_.height()));
    QFont font = option.font;
    const QRect textArea(r.left() + 3, r.top(), r.width() - 6, r.height());
    font.setPointSize(8);
    painter->setFont(font);
    painter->setPen(QColor(0xFF, 0xFF, 0xFF));
    const QString name = index.data(trelvan::UploadQueue::NameRole).toString();
    painter->drawText(QRect(textArea.left(), r.top() + 1, textArea.width(), 14),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(font).elidedText(name, Qt::ElideMiddle, textArea.width()));
    font.setPointSize(7);
    painter->setFont(font);
    painter->setPen(QColor(0xBB, 0xBB, 0xBB));
    painter->drawText(QRect(textArea.left(), r.top() + 15, textArea.width(), 13),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(trelvan::UploadQueue::SizeTextRole).toString());
    painter->restore();
}

QSize QueueRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {227, kRowHeight};
}
