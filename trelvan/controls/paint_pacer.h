#pragma once
// Paints a top-level window at most once a frame. A window that changes every few milliseconds
// (a queue of small files, one upload after another) would otherwise be painted after each
// change, far more often than any screen shows it, and the painting would take a large share
// of the program's time. An update request that comes sooner than a frame after the last paint
// waits for the rest of that frame; everything marked meanwhile is painted then, so no change is
// lost and none waits longer than one frame.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

namespace trelvan {

class PaintPacer : public QObject {
public:
    static constexpr int kFrameMs = 16;
    // Watches `window` (a top-level widget) and is deleted with it.
    explicit PaintPacer(QWidget* window, int frameMs = kFrameMs);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paintNow();

    QPointer<QWidget> window_;
    int frameMs_;
    QElapsedTimer lastPaint_;
    QTimer deferred_;
    bool passing_ = false;
};

}  // namespace trelvan
