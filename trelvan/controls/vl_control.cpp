#include "trelvan/controls/vl_control.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "trelvan/controls/keyboard_focus.h"

TvlControl::TvlControl(QWidget* parent) : QWidget(parent) {
    // Mouse moves are reported also while no button is held, as the window's dragging and
    // hover handling expect; the control paints only its pictures and lets the parent show
    // through where they are transparent.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resize(60, 25);
}

void TvlControl::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    Q_EMIT mouseMove(p.x(), p.y());
}

void TvlControl::enterEvent(QEnterEvent* /*event*/) {
    if (!isEnabled()) return;
    Q_EMIT mouseEnter();
    entered();
}

void TvlControl::leaveEvent(QEvent* /*event*/) {
    if (isEnabled()) Q_EMIT mouseLeave();
    left();
}

void TvlControl::setKeyboardPressable(bool on) {
    setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
}

void TvlControl::press() {
    if (isEnabled() && isVisible()) Q_EMIT clicked();
}

void TvlControl::keyPressEvent(QKeyEvent* event) {
    if (isKeyboardPressable() && controls::isPressKey(event)) {
        press();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TvlControl::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void TvlControl::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void TvlControl::paintFocus(QPainter& painter) const {
    controls::paintFocusFrame(painter, *this, rect().adjusted(0, 0, -1, -1));
}
