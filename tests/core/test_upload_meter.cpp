// The upload meter: file numbers of a batch, bytes left, the smoothed speed and the time left.
#include <QTest>

#include "trelvan/core/upload_meter.h"

using trelvan::UploadMeter;

class TestUploadMeter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void batchCountsFilesAddedOnTheWay() {
        UploadMeter m;
        QVERIFY(!m.active());
        m.fileStarted(1000, 2, 3000, 0);
        QCOMPARE(m.fileNumber(), 1);
        QCOMPARE(m.fileCount(), 3);
        QCOMPARE(m.bytesLeft(), qint64(4000));
        m.bytesSent(400, 100);
        QCOMPARE(m.bytesLeft(), qint64(3600));
        m.fileEnded();
        m.fileStarted(1000, 1, 2000, 200);
        m.waitingChanged(4, 8000);  // three more dropped meanwhile
        QCOMPARE(m.fileNumber(), 2);
        QCOMPARE(m.fileCount(), 6);
        QCOMPARE(m.bytesLeft(), qint64(9000));
        m.reset();
        QVERIFY(!m.active());
        m.fileStarted(10, 0, 0, 300);
        QCOMPARE(m.fileNumber(), 1);
        QCOMPARE(m.fileCount(), 1);
    }

    // No speed before a second of sending; then the average of a steady rate is that rate.
    void steadyRate() {
        UploadMeter m;
        m.fileStarted(100'000'000, 0, 0, 0);
        m.bytesSent(1'000'000, 500);
        QCOMPARE(m.speed(), qint64(-1));
        QCOMPARE(m.secondsLeft(), qint64(-1));
        for (int i = 2; i <= 20; ++i) m.bytesSent(i * 1'000'000, i * 500);  // 2 MB/s
        QCOMPARE(m.speed(), qint64(2'000'000));
        QCOMPARE(m.secondsLeft(), qint64(40));  // 80 MB left
    }

    // A stall of one report does not throw the time left about: the average moves a little.
    void burstAndStallAreSmoothed() {
        UploadMeter m;
        m.fileStarted(1'000'000'000, 0, 0, 0);
        qint64 sent = 0;
        qint64 t = 0;
        for (int i = 0; i < 40; ++i) m.bytesSent(sent += 500'000, t += 250);  // 2 MB/s
        const qint64 before = m.speed();
        m.bytesSent(sent, t += 250);  // nothing for a quarter second
        const qint64 after = m.speed();
        QVERIFY(after < before);
        QVERIFY2(after > before * 8 / 10, qPrintable(QString("%1 -> %2").arg(before).arg(after)));
        // The pause between two files is not counted as sending time.
        m.fileEnded();
        m.fileStarted(1'000'000, 0, 0, t += 60'000);
        m.bytesSent(500'000, t += 250);
        QVERIFY(m.speed() > before * 8 / 10);
        // A long stall without any report: the speed falls towards nothing, the time left grows.
        const qint64 leftBefore = m.secondsLeft();
        for (int i = 0; i < 20; ++i) m.tick(t += 1000);
        QVERIFY(m.speed() < before / 100);
        QVERIFY(m.secondsLeft() > leftBefore * 10 || m.secondsLeft() == -1);
    }

    // A file that fails is still the same file of the batch when it is sent again: "1 de 3"
    // while its failure is on screen and during the retry, "2 de 3" only for the next file.
    void failedFileKeepsItsNumber() {
        UploadMeter m;
        m.fileStarted(1000, 2, 2000, 0);
        m.bytesSent(300, 1500);
        m.fileStopped();
        QCOMPARE(m.fileNumber(), 1);
        QCOMPARE(m.fileCount(), 3);
        QCOMPARE(m.speed(), qint64(-1));     // nothing flows while the failure is shown
        m.fileStarted(1000, 2, 2000, 9000);  // the retry
        QCOMPARE(m.fileNumber(), 1);
        QCOMPARE(m.fileCount(), 3);
        m.fileEnded();
        m.fileStarted(1000, 1, 1000, 9500);
        QCOMPARE(m.fileNumber(), 2);
        QCOMPARE(m.fileCount(), 3);
    }

    // Speed and time left are shown only while bytes flow: gone kStallMs after the last byte
    // (a service that died mid-transfer), back with the next bytes.
    void noRateWithoutFlow_data() {
        QTest::addColumn<qint64>("silentMs");
        QTest::addColumn<bool>("shown");
        QTest::newRow("a short gap") << UploadMeter::kStallMs - 1 << true;
        QTest::newRow("stalled") << UploadMeter::kStallMs << false;
        QTest::newRow("long outage") << qint64(30'000) << false;
    }
    void noRateWithoutFlow() {
        QFETCH(qint64, silentMs);
        QFETCH(bool, shown);
        UploadMeter m;
        m.fileStarted(100'000'000, 0, 0, 0);
        qint64 t = 0;
        for (int i = 1; i <= 20; ++i) m.bytesSent(i * 500'000, t += 250);
        QVERIFY(m.speed() > 0);
        for (qint64 waited = 0; waited < silentMs;) {
            const qint64 step = qMin<qint64>(1000, silentMs - waited);
            m.tick(t += step);
            waited += step;
        }
        QCOMPARE(m.speed() > 0, shown);
        QCOMPARE(m.secondsLeft() >= 0, shown);
        m.bytesSent(10'500'000, t += 250);  // the bytes flow again
        QVERIFY(m.speed() > 0);
    }

    void badReportsKeepTheMeterSane() {
        UploadMeter m;
        m.bytesSent(100, 10);  // before any file
        QVERIFY(!m.active());
        m.fileStarted(-5, -1, -7, 0);
        QCOMPARE(m.bytesLeft(), qint64(0));
        QCOMPARE(m.fileCount(), 1);
        m.bytesSent(-10, 100);
        m.bytesSent(50, 100);  // same moment: no division by zero
        m.bytesSent(50, 50);   // a clock going back
        QVERIFY(m.speed() == -1 || m.speed() >= 0);
    }
};

QTEST_GUILESS_MAIN(TestUploadMeter)
#include "test_upload_meter.moc"
