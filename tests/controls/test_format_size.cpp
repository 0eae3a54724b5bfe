/*
 * Checks formatSize() in two ways: a table of byte counts run under a Spanish and a US locale
 * given explicitly, and one call that falls back on the application's default locale. The rows sit
 * on and just beside the unit limits, where rounding and the choice of unit meet.
 */
#include <QTest>

#include "trelvan/controls/format_size.h"

using trelvan::formatSize;

class TestFormatSize : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Strict thresholds, "#.##" (at most two decimals, trailing zeros dropped), the locale's
    // decimal separator and never a thousands separator.
    void table_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("es");
        QTest::addColumn<QString>("en");
        // As qint64 these keep 1500 * gb, about 1.6e12, from overflowing an int.
        const qint64 kb = 1024, mb = kb * kb, gb = mb * kb;
        QTest::newRow("zero is empty") << qint64(0) << ""
                                       << "";
        QTest::newRow("one byte, no singular") << qint64(1) << "1 bytes"
                                               << "1 bytes";
        QTest::newRow("exactly 1024 stays bytes") << kb << "1024 bytes"
                                                  << "1024 bytes";
        // 1025 / 1024 is 1.00098, which rounds to 1.00 and loses both decimals.
        QTest::newRow("1025 rounds to 1 KB") << kb + 1 << "1 KB"
                                             << "1 KB";
        QTest::newRow("1536") << qint64(1536) << "1,5 KB"
                              << "1.5 KB";
        QTest::newRow("1.0996 KB drops the trailing zero") << qint64(1126) << "1,1 KB"
                                                           << "1.1 KB";
        QTest::newRow("exactly 2^20 stays KB") << mb << "1024 KB"
                                               << "1024 KB";
        // 1234567 / 1048576 is 1.1774, rounded up to 1.18.
        QTest::newRow("two decimals") << qint64(1234567) << "1,18 MB"
                                      << "1.18 MB";
        // One byte short of the limit, so the unit is still MB; 1023.999999 then rounds to 1024.
        QTest::newRow("just below 2^30 rounds up") << gb - 1 << "1024 MB"
                                                   << "1024 MB";
        QTest::newRow("5 GB, no decimals") << 5 * gb << "5 GB"
                                           << "5 GB";
        QTest::newRow("no thousands separator") << 1500 * gb << "1500 GB"
                                                << "1500 GB";
    }
    void table() {
        QFETCH(qint64, bytes);
        QFETCH(QString, es);
        QFETCH(QString, en);
        QCOMPARE(formatSize(bytes, QLocale(QLocale::Spanish, QLocale::Spain)), es);
        QCOMPARE(formatSize(bytes, QLocale(QLocale::English, QLocale::UnitedStates)), en);
    }

    void defaultsToTheUserLocale() {
        // A default-constructed QLocale is the current default. It is put back before the
        // comparison, because a failing QCOMPARE returns at once and would leave German set for
        // later tests.
        const QLocale saved;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QString text = formatSize(1536);
        QLocale::setDefault(saved);
        QCOMPARE(text, QString("1,5 KB"));
    }
};

QTEST_GUILESS_MAIN(TestFormatSize)
#include "test_format_size.moc"
