#include "trelvan/controls/vl_control.h"

#include <QMouseEvent>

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
