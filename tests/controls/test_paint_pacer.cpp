// The paint pacer: a window changed many times within a frame is painted once for them, and the
// last change is always painted.
#include <QElapsedTimer>
#include <QPainter>
#include <QtTest>

#include "trelvan/controls/paint_pacer.h"

namespace {
// Paints its number, and counts its paints.
class Counter : public QWidget {
public:
    int paints = 0;
    int value = 0;
    int painted = -1;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        painted = value;
        QPainter(this).drawText(rect(), QString::number(value));
    }
};
}  // namespace

class TestPaintPacer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void changesWithinAFrameArePaintedOnce_data() {
        QTest::addColumn<bool>("paced");
        QTest::newRow("paced") << true;
        QTest::newRow("not paced") << false;
    }
    void changesWithinAFrameArePaintedOnce() {
        QFETCH(bool, paced);
        Counter window;
        window.resize(120, 40);
        // A long frame, so that the changes below surely come within one.
        constexpr int frameMs = 2000;
        if (paced) new trelvan::PaintPacer(&window, frameMs);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(window.paints > 0);
        // The first change after a quiet frame is painted at once.
        QTest::qWait(paced ? frameMs + 100 : 0);
        const int before = window.paints;
        QElapsedTimer clock;
        clock.start();
        window.value = 1;
        window.update();
        QTRY_COMPARE(window.painted, 1);
        // Nine more changes, each given the chance to be painted.
        for (int i = 2; i <= 10; ++i) {
            window.value = i;
            window.update();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        const bool withinTheFrame = clock.elapsed() < frameMs;
        if (paced && withinTheFrame) QCOMPARE(window.paints, before + 1);  // all held back
        if (!paced) QCOMPARE(window.paints, before + 10);
        // The last change is painted, at the latest a frame later.
        QTRY_COMPARE_WITH_TIMEOUT(window.painted, 10, 3 * frameMs);
        if (paced && withinTheFrame) QCOMPARE(window.paints, before + 2);
    }
};

QTEST_MAIN(TestPaintPacer)
#include "test_paint_pacer.moc"
