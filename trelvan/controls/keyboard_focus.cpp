#include "trelvan/controls/keyboard_focus.h"

#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

namespace controls {

bool isPressKey(const QKeyEvent* event) {
    const int key = event->key();
    return !event->isAutoRepeat() &&
           (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter);
}

void paintFocusFrame(QPainter& painter, const QWidget& widget, const QRect& frame) {
    if (!widget.hasFocus() || !widget.window()->testAttribute(Qt::WA_KeyboardFocusChange)) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::white, 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame);
    painter.restore();
}

}  // namespace controls
