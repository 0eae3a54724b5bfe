/*
 * Draws a button as one frame of a picture strip and turns mouse events into signals. The handlers
 * change the pressed and hover flags and ask for a repaint; painting then picks the frame through
 * frame(), where pressed wins over hover.
 */
#include "trelvan/controls/vl_btn.h"

#include <QMouseEvent>
#include <QPainter>

Tvl_btn::Tvl_btn(QWidget* parent) : TvlControl(parent) {}

void Tvl_btn::setBtnPNG(const QPixmap& strip) {
    btnPNG_ = strip;
    const QSize logical = strip.deviceIndependentSize().toSize();
    // Uses device-independent pixels: a 360 × 50 strip with pixel ratio 2 counts as 180 × 25,
    // giving a 60 × 25 button.
    resize(logical.width() / kFrames, logical.height());
    updateGeometry();
    update();
}

void Tvl_btn::setBtnText(const QString& text) {
    btnText_ = text;
    update();
}

void Tvl_btn::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Shifts the strip left so the wanted frame lands at 0: frame 2 of a 60-pixel button is drawn
    // from x -120, and the widget's edges cut off the rest.
    if (!btnPNG_.isNull()) painter.drawPixmap(QPoint(-frame() * width(), 0), btnPNG_);
    paintFocus(painter);
    if (btnText_.isEmpty()) return;

    const QFontMetrics metrics(font());
    const int shift = pressed_ ? 1 : 0;
    const int x = (width() - metrics.horizontalAdvance(btnText_)) / 2 + shift;
    const int y = (height() - metrics.height()) / 2 + shift;
    painter.setClipRect(QRect(QPoint(4, 4), QPoint(width() - 5, height() - 5)));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QPoint(x, y + metrics.ascent()), btnText_);
}

void Tvl_btn::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    Q_EMIT mouseDown(event->button(), p.x(), p.y());
    if (isRight(event->button())) return;
    pressed_ = true;
    update();
}

void Tvl_btn::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    // Released outside: no mouseUp, no click, the pressed frame stays until the mouse leaves.
    if (!rect().contains(p)) return;
    Q_EMIT mouseUp(event->button(), p.x(), p.y());
    if (isRight(event->button())) return;
    Q_EMIT clicked();
    // Cleared after the signal, so slots of clicked still see the pressed frame.
    pressed_ = false;
    update();
}

void Tvl_btn::entered() {
    if (pressed_) return;
    hover_ = true;
    update();
}

void Tvl_btn::left() {
    pressed_ = false;
    hover_ = false;
    update();
}
