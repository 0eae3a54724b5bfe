/*
 * Draws one of two pictures and turns mouse presses and releases into the signals inherited from
 * the base control, with a press and its release sharing the pressed state.
 */
#include "trelvan/controls/vl_pan.h"

#include <QMouseEvent>
#include <QPainter>

Tvl_pan::Tvl_pan(QWidget* parent) : TvlControl(parent) {}

void Tvl_pan::takePicture(QPixmap& slot, const QPixmap& picture) {
    slot = picture;
    // The last picture written sets the size, even if the other one is showing; 200x100 pixels at
    // device pixel ratio 2 give a 100x50 panel.
    resize(picture.deviceIndependentSize().toSize());
    updateGeometry();
    update();
}

void Tvl_pan::setImgPNG0(const QPixmap& picture) { takePicture(imgPNG0_, picture); }

void Tvl_pan::setImgPNG1(const QPixmap& picture) { takePicture(imgPNG1_, picture); }

void Tvl_pan::setActive(bool active) {
    active_ = active;
    update();
}

void Tvl_pan::paintEvent(QPaintEvent* /*event*/) {
    const QPixmap& picture = active_ ? imgPNG1_ : imgPNG0_;
    if (picture.isNull()) return;
    QPainter painter(this);
    painter.drawPixmap(QPoint(0, 0), picture);
    paintFocus(painter);
}

void Tvl_pan::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    Q_EMIT mouseDown(event->button(), p.x(), p.y());
    if (isRight(event->button())) return;
    pressed_ = true;
    update();
}

void Tvl_pan::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    Q_EMIT mouseUp(event->button(), p.x(), p.y());
    if (isRight(event->button())) return;
    // Directly connected slots still see isPressed() as true here, since the flag is cleared only
    // afterwards.
    Q_EMIT clicked();
    pressed_ = false;
    update();
}
