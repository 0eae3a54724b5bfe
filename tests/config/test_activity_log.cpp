/*
 * Checks the text of a log line and the way lines travel into a QPlainTextEdit. A line from write
 * waits until flush is called or the event loop has run for a moment, while writeMany has its
 * lines in the memo when it returns. Most tests therefore attach a memo, write, flush and then
 * compare the memo's text blocks with the expected lines. The last test drives MemoLines directly,
 * with a cap small enough to follow by hand.
 */
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>

#include "trelvan/config/activity_log.h"

using trelvan::ActivityLog;
using trelvan::formatLogLine;

class TestActivityLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lineFormat_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        const QDateTime when(QDate(2026, 3, 7), QTime(9, 5, 7));
        // Day 7 and month 3 differ, so a swapped order shows up against the English row. The hour
        // has no leading zero, but minutes and seconds do.
        QTest::newRow("spanish") << "es_ES"
                                 << "Conectado"
                                 << "Q>7/3/26 9:05:07 - Conectado";
        QTest::newRow("english") << "en_US"
                                 << "Connected"
                                 << "Q>3/7/26 9:05:07 AM - Connected";
        // The separator keeps its trailing space even with nothing after it.
        QTest::newRow("empty message ends with the separator") << "es_ES"
                                                               << ""
                                                               << "Q>7/3/26 9:05:07 - ";
    }
    void lineFormat() {
        QFETCH(QString, locale);
        QFETCH(QString, message);
        QFETCH(QString, expected);
        // Time and locale are both passed in, so the result doesn't depend on the clock or the
        // settings of the machine.
        QCOMPARE(formatLogLine("Q", message, QDateTime(QDate(2026, 3, 7), QTime(9, 5, 7)),
                               QLocale(locale)),
                 expected);
    }

    void linesBeforeTheMemoAreDropped() {
        ActivityLog log;
        log.write("I", "dropped");
        QPlainTextEdit memo;
        log.setMemo(&memo);
        log.write("I", "kept");
        log.flush();
        // An empty document also has one block, so this only rules out a second line; the text
        // checks below prove which line arrived.
        QCOMPARE(memo.document()->blockCount(), 1);
        QVERIFY(memo.toPlainText().endsWith(" - kept"));
        QVERIFY(memo.toPlainText().startsWith("I>"));
    }

    void lineBreaksAddLinesAndTheMemoIsCapped() {
        ActivityLog log;
        QPlainTextEdit memo;
        log.setMemo(&memo);
        log.write("E", "a\nb");
        log.flush();
        QCOMPARE(memo.document()->blockCount(), 2);
        // With the two lines already there, kMaxLines + 7 are written in total. The cap pushes out
        // "a", "b" and the numbers 0 to 4, and the last number is kMaxLines + 4.
        for (int i = 0; i < ActivityLog::kMaxLines + 5; ++i) log.write("Q", QString::number(i));
        log.flush();
        QCOMPARE(memo.document()->blockCount(), ActivityLog::kMaxLines);
        QVERIFY(memo.document()->lastBlock().text().endsWith(
            QString(" - %1").arg(ActivityLog::kMaxLines + 4)));
    }

    // A batch keeps the newest lines of the memo and of the batch, in order, whatever the memo
    // already holds.
    void batchKeepsTheNewestLines_data() {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("batch");
        const int max = ActivityLog::kMaxLines;
        QTest::newRow("empty memo") << 0 << 3;
        QTest::newRow("fits") << 10 << 20;
        // Comes to kMaxLines + 3 lines, so the three oldest must go.
        QTest::newRow("memo nearly full") << max - 2 << 5;
        QTest::newRow("full memo, full batch") << max << max;
        // All 100 old lines and the first half of the batch must go.
        QTest::newRow("batch larger than the memo") << 100 << 2 * max;
    }
    void batchKeepsTheNewestLines() {
        QFETCH(int, before);
        QFETCH(int, batch);
        ActivityLog log;
        QPlainTextEdit memo;
        log.setMemo(&memo);
        QStringList old, added, all;
        for (int i = 0; i < before; ++i) old << "old" + QString::number(i);
        for (int i = 0; i < batch; ++i) added << "new" + QString::number(i);
        // Skipped for zero so that the batch meets a memo that has never been written to.
        if (before) log.writeMany("I", old);
        log.writeMany("Q", added);
        all = old + added;
        const QStringList expected = all.mid(qMax(0, int(all.size()) - ActivityLog::kMaxLines));
        // There is no flush before this, so the batch must already be in the memo.
        QCOMPARE(memo.document()->blockCount(), int(expected.size()));
        QStringList shown;
        // Keeps what follows the first " - ", which drops the letter and the time and makes the
        // comparison independent of the clock.
        for (QTextBlock b = memo.document()->firstBlock(); b.isValid(); b = b.next())
            shown << b.text().section(" - ", 1);
        QCOMPARE(shown, expected);
    }

    void memoGoneDropsLines() {
        ActivityLog log;
        auto* memo = new QPlainTextEdit;
        log.setMemo(memo);
        // The log isn't told that the memo is gone, so it has to notice by itself before the next
        // write. It must also accept a new memo afterwards.
        delete memo;
        log.write("I", "no crash");  // must be a no-op
        QPlainTextEdit other;
        log.setMemo(&other);
        log.write("I", "x");
        log.flush();
        QVERIFY(other.toPlainText().endsWith(" - x"));
    }

    // Lines wait for the memo without a flush at most a frame, and come in the order they were
    // written, single lines and batches alike, each with the time it was written.
    void waitingLinesKeepTheirOrderAndTime() {
        ActivityLog log;
        QPlainTextEdit memo;
        log.setMemo(&memo);
        // The clock may pass into the next second during the write, so the line may carry the time
        // taken before or after it. The same is done for "five".
        const QDateTime before = QDateTime::currentDateTime();
        log.write("U", "one");
        const QDateTime after = QDateTime::currentDateTime();
        log.write("U", "two");
        // The event loop hasn't run since the writes, so nothing may be shown yet.
        QCOMPARE(memo.toPlainText(), QString());
        // Also runs the event loop, so the first two lines can reach the memo before the batch is
        // written.
        QTest::qWait(1100);  // a later second than the one written
        log.writeMany("Q", {"three", "four"});
        const QDateTime beforeFive = QDateTime::currentDateTime();
        log.write("U", "five");
        const QDateTime afterFive = QDateTime::currentDateTime();
        // Nothing calls flush in this test, so the log itself must deliver the line while the
        // event loop runs.
        QTRY_VERIFY_WITH_TIMEOUT(memo.toPlainText().endsWith(" - five"), 5000);
        QStringList shown;
        for (QTextBlock b = memo.document()->firstBlock(); b.isValid(); b = b.next())
            shown << b.text().section(" - ", 1);
        QCOMPARE(shown, QStringList({"one", "two", "three", "four", "five"}));
        const QString first = memo.document()->firstBlock().text();
        QVERIFY2(first == trelvan::formatLogLine("U", "one", before) ||
                     first == trelvan::formatLogLine("U", "one", after),
                 qPrintable(first));
        const QString last = memo.document()->lastBlock().text();  // a later second's time
        QVERIFY2(last == trelvan::formatLogLine("U", "five", beforeFive) ||
                     last == trelvan::formatLogLine("U", "five", afterFive),
                 qPrintable(last));
    }

    // A capped memo keeps its newest lines when several waiting ones go in at once.
    void waitingLinesInACappedMemo_data() {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("added");
        QTest::newRow("fits") << 2 << 3;
        // With a cap of 5, 4 + 3 lines lose the two oldest, old0 and old1.
        QTest::newRow("drops some old lines") << 4 << 3;
        QTest::newRow("drops all old lines") << 4 << 5;
        // Of the 2 + 8 lines only new3 to new7 stay; new0 to new2 are discarded while still
        // waiting.
        QTest::newRow("more than the memo holds") << 2 << 8;
    }
    void waitingLinesInACappedMemo() {
        QFETCH(int, before);
        QFETCH(int, added);
        QPlainTextEdit memo;
        // Must match the 5 in the checks below.
        memo.setMaximumBlockCount(5);
        trelvan::MemoLines lines;
        lines.setMemo(&memo);
        QStringList all;
        // emplace_back returns the stored string, so the same text goes to the expected list and
        // to the memo.
        for (int i = 0; i < before; ++i) lines.append(all.emplace_back("old" + QString::number(i)));
        lines.flush();
        for (int i = 0; i < added; ++i) lines.append(all.emplace_back("new" + QString::number(i)));
        QVERIFY(lines.hasWaitingLines());
        // No more wait than the memo can show.
        QCOMPARE(lines.waitingLineCount(), qMin(added, 5));
        lines.flush();
        QVERIFY(!lines.hasWaitingLines());
        // MemoLines adds no letter or time, so whole lines can be compared.
        QCOMPARE(memo.toPlainText().split(u'\n'), all.mid(qMax(0, int(all.size()) - 5)));
    }
};

// The memo is a widget, which needs the full QApplication this macro creates.
QTEST_MAIN(TestActivityLog)
#include "test_activity_log.moc"
