#include "trelvan/controls/paint_pacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace trelvan {

PaintPacer::PaintPacer(QWidget* window, int frameMs)
    : QObject(window), window_(window), frameMs_(frameMs) {
    deferred_.setSingleShot(true);
    connect(&deferred_, &QTimer::timeout, this, &PaintPacer::paintNow);
    window->installEventFilter(this);
}

bool PaintPacer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::UpdateRequest || watched != window_ || passing_) return false;
    if (lastPaint_.isValid() && !lastPaint_.hasExpired(frameMs_)) {
        // Held back: the window's repaint manager asks no more until it has painted, and the
        // request that the timer sends paints everything marked up to then.
        if (!deferred_.isActive())
            deferred_.start(int(qMax<qint64>(1, frameMs_ - lastPaint_.elapsed())));
        return true;
    }
    lastPaint_.start();
    return false;
}

void PaintPacer::paintNow() {
    if (!window_) return;
    lastPaint_.start();
    passing_ = true;
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(window_, &request);
    passing_ = false;
}

}  // namespace trelvan
