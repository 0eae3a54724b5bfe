#pragma once
// The page selector of the preferences window: entries 80 pixels high, each a 48 x 48 picture
// above its centred text; the selected entry on a light grey ground.

#include <QColor>
#include <QStyledItemDelegate>

namespace prefs {

class SelectorDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int entryWidth = 95;
    static constexpr int entryHeight = 80;
    static constexpr int pictureSize = 48;
    static inline const QColor selectedColour{0xE0, 0xE0, 0xE0};

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace prefs
