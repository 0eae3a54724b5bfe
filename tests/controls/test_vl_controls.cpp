/*
 * Plays short mouse scripts on a strip button and a picture panel, then checks the events they
 * raise and the pixels they show. A recorder attached before the script gathers event names, which
 * are compared as one comma-joined line. Solid colours stand in for real pictures, so one pixel
 * tells which frame or picture is drawn. The two controls follow different rules for a release
 * outside: the panel still clicks, the button raises nothing.
 */
#include <QEnterEvent>
#include <QPainter>
#include <QTest>

#include "control_recorder.h"
#include "trelvan/controls/vl_btn.h"
#include "trelvan/controls/vl_pan.h"

namespace {

// The index is the number that frame() returns, so a test can look up the expected colour with it;
// strip() must paint in this same order.
const QColor kFrameColors[] = {Qt::red, Qt::green, Qt::blue};

// A strip of three solid frames of w x h: red (normal), green (over), blue (pressed).
QPixmap strip(int w, int h) {
    // A new pixmap has undefined contents, but the three fills cover it whole: with w = 17 they
    // start at 0, 17 and 34 and end at 51.
    QPixmap p(3 * w, h);
    QPainter painter(&p);
    for (int i = 0; i < 3; ++i) painter.fillRect(i * w, 0, w, h, kFrameColors[i]);
    return p;
}

QPixmap solid(QSize size, QColor color) {
    QPixmap p(size);
    p.fill(color);
    return p;
}

Qt::MouseButton buttonOf(QStringView name) {
    // L has no test of its own: whatever is not R or M ends up as the left button.
    if (name == u"R") return Qt::RightButton;
    if (name == u"M") return Qt::MiddleButton;
    return Qt::LeftButton;
}

// Plays a script of words on a control: enter, leave, disable, press:B, release:B, with
// "@out" after a release to release outside the control (B is L, R or M).
void play(QWidget* w, const QString& script) {
    const QPoint inside(w->width() / 2, w->height() / 2);
    const QPoint outside(w->width() + 40, w->height() + 40);
    // Words are handled strictly in order, and one that matches no branch is passed over without a
    // failure, so a misspelt word shows up only through the expected events.
    for (const QString& word : script.split(u' ', Qt::SkipEmptyParts)) {
        if (word == u"enter") {
            QEnterEvent e(inside, w->mapToGlobal(inside), w->mapToGlobal(inside));
            QCoreApplication::sendEvent(w, &e);
        } else if (word == u"leave") {
            QEvent e(QEvent::Leave);
            QCoreApplication::sendEvent(w, &e);
        } else if (word == u"disable") {
            w->setEnabled(false);
        } else if (word.startsWith(u"press:")) {
            // "press:" is 6 characters long, so the button letter is at index 6; for "release:" it
            // is at index 8, and a trailing "@out" does not disturb it.
            QTest::mousePress(w, buttonOf(word.mid(6, 1)), {}, inside);
        } else if (word.startsWith(u"release:")) {
            QTest::mouseRelease(w, buttonOf(word.mid(8, 1)), {},
                                word.endsWith(u"@out") ? outside : inside);
        }
    }
}

}  // namespace

class TestVlControls : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The button shows one frame of its strip: what each mouse story raises and shows.
    void buttonEvents_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("events");
        QTest::addColumn<int>("frame");
        QTest::newRow("enter shows the hover frame") << "enter"
                                                     << "enter" << 1;
        QTest::newRow("held shows the pressed frame") << "enter press:L"
                                                      << "enter,down L" << 2;
        // The pointer is still inside after the release, so the button falls back to the hover
        // frame 1 and not to the normal frame 0.
        QTest::newRow("click inside") << "enter press:L release:L"
                                      << "enter,down L,up L,click" << 1;
        // Without an enter word the hover flag was never set, which is why the look returns to
        // frame 0 here and to 1 in the row above.
        QTest::newRow("middle button clicks too") << "press:M release:M"
                                                  << "down M,up M,click" << 0;
        QTest::newRow("right button: events only, no look, no click") << "enter press:R release:R"
                                                                      << "enter,down R,up R" << 1;
        QTest::newRow("release outside: nothing, pressed look kept")
            << "enter press:L release:L@out"
            << "enter,down L" << 2;
        QTest::newRow("leaving ends the kept pressed look") << "enter press:L release:L@out leave"
                                                            << "enter,down L,leave" << 0;
        // Pressed outranks hover: entering raises its event but the frame stays 2.
        QTest::newRow("entering while held keeps the pressed look") << "press:L enter"
                                                                    << "down L,enter" << 2;
        // Enter and Leave reach a disabled widget in Qt, so the empty event list shows that the
        // button filters them itself.
        QTest::newRow("disabled: no events, normal look") << "disable enter press:L release:L leave"
                                                          << "" << 0;
        // The one recorded enter dates from before the disabling. The leave must still reset the
        // hover state even though it raises nothing, or the button would stay on frame 1.
        QTest::newRow("disabled while over: leaving clears the look silently")
            << "enter disable leave"
            << "enter" << 0;
    }
    void buttonEvents() {
        QFETCH(QString, script);
        QFETCH(QString, events);
        QFETCH(int, frame);
        Tvl_btn btn;
        btn.setBtnPNG(strip(17, 19));
        ControlRecorder rec(&btn);
        play(&btn, script);
        QCOMPARE(rec.events.join(","), events);
        QCOMPARE(btn.frame(), frame);
        const QImage shown = btn.grab().toImage();
        QCOMPARE(QColor(shown.pixel(8, 9)), kFrameColors[frame]);
        // (16, 18) is the last pixel of a 17 x 19 frame; a frame cut one column too far right
        // would show the next colour here, while the centre pixel would still match.
        QCOMPARE(QColor(shown.pixel(16, 18)), kFrameColors[frame]);  // no neighbour frame
    }

    void stripGivesOneFrameSize() {
        Tvl_btn btn;
        btn.setBtnPNG(strip(84, 23));
        // The strip is 3 * 84 = 252 wide, and the button takes a third of that as its width and
        // the full height.
        QCOMPARE(btn.size(), QSize(84, 23));
    }

    // _fakeOutOver clears the hover flag without a click or an event.
    void fakeOutOverClearsHover() {
        Tvl_btn btn;
        btn.setBtnPNG(strip(16, 16));
        ControlRecorder rec(&btn);
        play(&btn, "enter");
        // The property is set by name through Qt's property system, so its spelling is checked
        // only at run time, here by the frame going from 1 back to 0.
        btn.setProperty("_fakeOutOver", false);
        QCOMPARE(btn.frame(), 0);
        QCOMPARE(rec.events, QStringList{"enter"});
    }

    // The text moves one pixel right and down while the button is held.
    void textShiftsWhilePressed() {
        Tvl_btn btn;
        // All three frames are white, so dark pixels can come only from the text and a change of
        // frame does not affect the measurement.
        btn.setBtnPNG(solid({3 * 84, 23}, Qt::white));
        btn.setBtnText("Conectar");
        // Returns the smallest rectangle around all pixels darker than mid grey. Joining with a
        // null QRect yields the other rectangle, so the first dark pixel starts the box; with no
        // text it stays empty.
        auto inkBox = [&btn] {
            const QImage img = btn.grab().toImage();
            QRect box;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    if (qGray(img.pixel(x, y)) < 128) box |= QRect(x, y, 1, 1);
            return box;
        };
        const QRect normal = inkBox();
        QVERIFY(!normal.isEmpty());
        // Two pixels of slack allow for fonts whose glyphs do not fill their advance width evenly.
        QVERIFY(qAbs(normal.center().x() - btn.width() / 2) <= 2);
        play(&btn, "press:L");
        // Comparing whole boxes checks the size too: the text must move by (1, 1) without being
        // clipped or redrawn larger.
        QCOMPARE(inkBox(), normal.translated(1, 1));
    }

    void panelEvents_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("events");
        QTest::newRow("click") << "press:L release:L"
                               << "down L,up L,click";
        QTest::newRow("release outside still clicks") << "press:L release:L@out"
                                                      << "down L,up L,click";
        QTest::newRow("right button: no click") << "press:R release:R"
                                                << "down R,up R";
        QTest::newRow("enter and leave") << "enter leave"
                                         << "enter,leave";
        QTest::newRow("disabled: nothing") << "disable enter press:L release:L leave"
                                           << "";
    }
    void panelEvents() {
        QFETCH(QString, script);
        QFETCH(QString, events);
        Tvl_pan pan;
        pan.setImgPNG0(solid({24, 26}, Qt::red));
        ControlRecorder rec(&pan);
        play(&pan, script);
        QCOMPARE(rec.events.join(","), events);
        // Holds after every script, including a release outside and a press on a disabled panel,
        // so no story leaves the panel pressed.
        QVERIFY(!pan.isPressed());
    }

    // Each picture sizes the panel; _setActive picks the one drawn; an empty active picture
    // shows nothing of the panel's own.
    void panelShowsTheChosenPicture() {
        QWidget parent;
        // The parent paints yellow under the panel, so a yellow pixel means that the panel drew
        // nothing there.
        parent.setAutoFillBackground(true);
        QPalette pal;
        pal.setColor(QPalette::Window, Qt::yellow);
        parent.setPalette(pal);
        Tvl_pan pan(&parent);
        pan.setImgPNG0(solid({250, 41}, Qt::red));
        QCOMPARE(pan.size(), QSize(250, 41));
        parent.resize(pan.size());
        // Grabbing the parent, not the panel, brings in the background behind it; (10, 10) lies
        // over the panel because both have the same size.
        auto shown = [&] { return QColor(parent.grab().toImage().pixel(10, 10)); };
        QCOMPARE(shown(), QColor(Qt::red));
        pan.setProperty("_setActive", true);
        // The second picture has not been set yet, and the panel must not fall back to the red
        // one.
        QCOMPARE(shown(), QColor(Qt::yellow));
        // The picture arrives while it is already the active one, so it must show without another
        // change of _setActive.
        pan.setImgPNG1(solid({250, 41}, Qt::green));
        QCOMPARE(shown(), QColor(Qt::green));
    }
};

QTEST_MAIN(TestVlControls)
#include "test_vl_controls.moc"
