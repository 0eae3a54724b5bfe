/*
 * Paints queue rows from model data: the stored picture goes down first, then the name and the
 * size text over it. Painting asks shownName for a name that fits the text width, and that reads
 * the adjacent rows only when the full name is too wide.
 */
#include "trelvan/queue_delegate.h"

#include <QPainter>

#include "assets/assets.h"
#include "trelvan/core/name_elision.h"
#include "trelvan/core/upload_queue.h"
#include "trelvan/resources.h"

QueueRowDelegate::QueueRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent), row_(trelvan::picture(assets::kQueueRow)) {}

void QueueRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    painter->save();
    const QRect r = option.rect;
    painter->drawPixmap(r.topLeft(), row_);
    // The pixmap's width is in device pixels and the row's in logical ones, hence the division.
    // The source rectangle needs device pixels too: at ratio 2, a 300-wide row stretches the last
    // 52 pixel columns over the 73 logical ones left after 227.
    if (r.width() > row_.width() / row_.devicePixelRatio())  // wide list: repeat the row's end
        painter->drawPixmap(QRect(r.left() + 227, r.top(), r.width() - 227, r.height()), row_,
                            QRect(row_.width() - 26 * row_.devicePixelRatio(), 0,
                                  26 * row_.devicePixelRatio(), row_.height()));
    QFont font = option.font;
    const QRect textArea(r.left() + 3, r.top(), r.width() - 6, r.height());
    font.setPointSize(8);
    painter->setFont(font);
    painter->setPen(QColor(0xFF, 0xFF, 0xFF));
    // Measured with the same 8-point font that draws it; a 227-wide row leaves 221 for the text.
    painter->drawText(QRect(textArea.left(), r.top() + 1, textArea.width(), 14),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      shownName(index, QFontMetrics(font), textArea.width()));
    font.setPointSize(7);
    painter->setFont(font);
    painter->setPen(QColor(0xBB, 0xBB, 0xBB));
    painter->drawText(QRect(textArea.left(), r.top() + 15, textArea.width(), 13),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(trelvan::UploadQueue::SizeTextRole).toString());
    painter->restore();
}

QString QueueRowDelegate::shownName(const QModelIndex& index, const QFontMetrics& metrics,
                                    int width) {
    const QString name = index.data(trelvan::UploadQueue::NameRole).toString();
    if (metrics.horizontalAdvance(name) <= width) return name;
    // The rows beside it: a long name keeps in view where it differs from them.
    QStringList neighbours;
    // At either end of the list one neighbour is missing: siblingAtRow gives an invalid index,
    // which is skipped.
    for (int row : {index.row() - 1, index.row() + 1}) {
        const QModelIndex other = index.siblingAtRow(row);
        if (other.isValid()) neighbours << other.data(trelvan::UploadQueue::NameRole).toString();
    }
    return trelvan::elideName(
        name, trelvan::distinctStart(name, neighbours),
        [&](const QString& text) { return metrics.horizontalAdvance(text) <= width; });
}

QSize QueueRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {227, kRowHeight};
}
