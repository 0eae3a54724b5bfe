#include "trelvan/config/preferences_selector.h"

#include <QIcon>
#include <QPainter>

namespace prefs {

void SelectorDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const QRect r = option.rect;
    const QPalette& pal = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    painter->fillRect(r, selected ? selectedColour : pal.color(QPalette::Base));

    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    if (!icon.isNull())
        icon.paint(painter, QRect(r.left() + 22, r.top() + 4, pictureSize, pictureSize));

    const QString text = index.data(Qt::DisplayRole).toString();
    const QFontMetrics fm(option.font);
    const int x = r.width() / 2 - fm.horizontalAdvance(text) / 2;
    painter->setClipRect(r);
    painter->setFont(option.font);
    painter->setPen(pal.color(selected ? QPalette::WindowText : QPalette::Text));
    painter->drawText(QPoint(r.left() + x, r.top() + 55 + fm.ascent()), text);
    painter->restore();
}

QSize SelectorDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {entryWidth, entryHeight};
}

}  // namespace prefs
