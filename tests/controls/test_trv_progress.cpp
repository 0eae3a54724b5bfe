/*
 * Sets up an upload progress control through its setters and simulated mouse input, then checks
 * both what its getters report and what it draws. The table-driven tests build a fresh control for
 * each row, while the translation catalogue is shared and is emptied before each run. The drawn
 * bar is measured by giving the control a red bar picture and counting red pixels in a grab, so
 * the computed width and the painted one are checked separately.
 */
#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>

#include "i18n/catalogue.h"
#include "trelvan/controls/trv_progress.h"
#include "trelvan/controls/trvprogress_texts.h"

namespace {

QPixmap solid(QSize size, QColor color) {
    QPixmap p(size);
    p.fill(color);
    return p;
}

// Width of the red run on the bar's middle row of what the control shows; -1 when red shows
// left of the bar's place.
int shownBarWidth(TTrvProgress& p) {
    // grab() renders the control into a pixmap without a shown window, so image coordinates can be
    // compared with the control's own bar constants.
    const QImage img = p.grab().toImage();
    const int y = TTrvProgress::kBarTop + TTrvProgress::kBarHeight / 2;
    int w = 0;
    for (int x = 0; x < img.width(); ++x) {
        const QColor c(img.pixel(x, y));
        // The limits accept a slightly altered red but not white or grey, whose green and blue are
        // as high as their red.
        if (c.red() > 200 && c.green() < 60 && c.blue() < 60) {
            // No row expects -1, so a bar drawn too far left fails the comparison instead of
            // passing on its width alone.
            if (x < TTrvProgress::kBarLeft) return -1;
            ++w;
        }
    }
    return w;
}

}  // namespace

class TestTrvProgress : public QObject {
    Q_OBJECT

    const QString catalogue = QString(VELMORA_SOURCE_DIR) + "/localization/trvprogress.en.po";

private Q_SLOTS:
    // Qt Test calls this before each data row as well as each plain test. Without it, the English
    // texts merged by one idleText row would stay for the tests that expect Spanish.
    void init() { i18n::Catalogue::strings().clear(); }

    void catalogueHasEveryText() {
        const QStringList keys = i18n::catalogueKeys(catalogue);
        // The id doubles as the failure message, so a failing run names the text missing from the
        // .po file.
        for (const i18n::Text& t : trvprogress::allTexts) QVERIFY2(keys.contains(t.id), t.id);
    }

    // Progress is limited to MinValue..MaxValue; the uploading look follows the percentage.
    void progressLooks_data() {
        QTest::addColumn<int>("maxValue");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("bar");
        QTest::addColumn<QString>("percentText");
        QTest::newRow("-5 is held at 0") << 100 << -5 << 0 << 0 << "";
        QTest::newRow("0") << 100 << 0 << 0 << 0 << "";
        QTest::newRow("33: 51.48 rounds to 51") << 100 << 33 << 33 << 51 << "33%";
        QTest::newRow("50: exactly 78") << 100 << 50 << 50 << 78 << "50%";
        QTest::newRow("66: 102.96 rounds up to 103") << 100 << 66 << 66 << 103 << "66%";
        QTest::newRow("100: processing, full bar") << 100 << 100 << 100 << 156 << "Procesando...";
        QTest::newRow("150 is held at 100") << 100 << 150 << 100 << 156 << "Procesando...";
        // The bar follows the whole percentage, not the raw ratio: 337 of 1000 is cut to 33%, and
        // 156 * 33 / 100 = 51.48 gives 51. The raw ratio would give 52.57, so 53.
        QTest::newRow("percentage of MaxValue") << 1000 << 337 << 337 << 51 << "33%";
        // With both bounds at 0 there is no ratio to compute; the value 5 is held at 0 and neither
        // bar nor text appears.
        QTest::newRow("MaxValue 0 shows nothing done") << 0 << 5 << 0 << 0 << "";
    }
    void progressLooks() {
        QFETCH(int, maxValue);
        QFETCH(int, value);
        QFETCH(int, stored);
        QFETCH(int, bar);
        QFETCH(QString, percentText);
        TTrvProgress p;
        // The picture is 155 wide but a full bar must show 156 red pixels, so the drawn width may
        // not depend on the picture's own width.
        p.setPngBar(solid({155, 15}, Qt::red));
        // The maximum has to be set before the progress, because the limit is applied when the
        // progress is set. In the other order, 337 would be judged against the earlier maximum.
        p.setMaxValue(maxValue);
        p.setUploadName("informe.pdf");
        p.setUploadSize(1536);
        p.setIdle(false);
        p.setProgress(value);
        QCOMPARE(p.progress(), stored);
        QCOMPARE(p.barWidth(), bar);
        QCOMPARE(p.percentText(), percentText);
        QCOMPARE(shownBarWidth(p), bar);
    }

    void boundsChangeDoesNotReLimit() {
        TTrvProgress p;
        p.setProgress(80);
        p.setMaxValue(50);
        // Lowering the maximum to 50 leaves the stored 80 alone; the new bound takes effect at the
        // next setProgress, which turns 90 into 50.
        QCOMPARE(p.progress(), 80);
        p.setProgress(90);
        QCOMPARE(p.progress(), 50);
    }

    void idleText_data() {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty folder keeps its quotes")
            << false << ""
            << "Arrastre sus archivos aqui\npara subir a \"\"";
        QTest::newRow("folder")
            << false << "Bandeja de Entrada"
            << "Arrastre sus archivos aqui\npara subir a \"Bandeja de Entrada\"";
        QTest::newRow("english catalogue")
            << true << "Facturas"
            << "Drop your files here\nto upload them to \"Facturas\"";
    }
    void idleText() {
        QFETCH(bool, english);
        QFETCH(QString, folder);
        QFETCH(QString, text);
        if (english) QVERIFY(i18n::Catalogue::strings().merge(catalogue));
        TTrvProgress p;
        p.setFolderCaption(folder);
        QCOMPARE(p.idleText(), text);
    }

    // Going idle clears the upload: a later uploading look without new values is empty.
    void setIdleClearsTheUpload() {
        TTrvProgress p;
        p.setUploadName("informe.pdf");
        p.setUploadSize(5000);
        p.setIdle(false);
        p.setProgress(40);
        QVERIFY(!p.showHint());
        // 5000 / 1024 = 4.8828, shown with two decimals. The expected text goes through QLocale
        // too, so the test holds whether the machine writes a comma or a point.
        QCOMPARE(p.sizeText(), QLocale().toString(4.88, 'f', 2) + " KB");
        p.setIdle(true);
        QVERIFY(p.showHint());
        p.setIdle(false);
        QCOMPARE(p.uploadName(), QString());
        QCOMPARE(p.sizeText(), QString());
        QCOMPARE(p.percentText(), QString());
        QCOMPARE(p.progress(), 0);
    }

    void clicksAndHover_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QPoint>("releaseAt");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<int>("hoverEvents");
        QTest::newRow("left click") << true << QPoint(20, 20) << Qt::LeftButton << 1 << 2;
        // The hover count stays 2 because the enter and leave events are sent whatever the mouse
        // button does; only the click depends on where the release lands.
        QTest::newRow("released outside") << true << QPoint(300, 20) << Qt::LeftButton << 0 << 2;
        QTest::newRow("right button") << true << QPoint(20, 20) << Qt::RightButton << 0 << 2;
        // Qt itself drops mouse presses on a disabled widget but still delivers Enter and Leave,
        // so the 0 hover events depend on the control holding its signals back.
        QTest::newRow("disabled") << false << QPoint(20, 20) << Qt::LeftButton << 0 << 0;
    }
    void clicksAndHover() {
        QFETCH(bool, enabled);
        QFETCH(QPoint, releaseAt);
        QFETCH(Qt::MouseButton, button);
        QFETCH(int, clicks);
        QFETCH(int, hoverEvents);
        TTrvProgress p;
        p.setEnabled(enabled);
        QSignalSpy clicked(&p, &TTrvProgress::clicked);
        QSignalSpy entered(&p, &TTrvProgress::mouseEnter);
        QSignalSpy left(&p, &TTrvProgress::mouseLeave);
        // Enter and leave are made by hand and sent directly, so the result does not depend on
        // where the real pointer is.
        QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), QPointF(20, 20));
        QCoreApplication::sendEvent(&p, &enter);
        QTest::mousePress(&p, button, {}, QPoint(20, 20));
        QTest::mouseRelease(&p, button, {}, releaseAt);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&p, &leave);
        QCOMPARE(clicked.count(), clicks);
        QCOMPARE(entered.count() + left.count(), hoverEvents);
    }
};

QTEST_MAIN(TestTrvProgress)
#include "test_trv_progress.moc"
