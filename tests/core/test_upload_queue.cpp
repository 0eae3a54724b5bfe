// Upload queue (theQ / theQPaths / grid rows in step, duplicate test) and the queue file.
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <memory>

#include "trelvan/core/queue_file.h"
#include "trelvan/core/queue_store.h"
#include "trelvan/core/upload_queue.h"

using namespace trelvan;

class TestUploadQueue : public QObject {
    Q_OBJECT

    static QStringList pathsOf(const UploadQueue& q) {
        QStringList out;
        for (const Tfile& f : q.theQ()) out << f.path;
        return out;
    }
    // theQ, theQPaths and the model rows describe the same files.
    static void verifyInStep(const UploadQueue& q) {
        QCOMPARE(pathsOf(q), q.theQPaths());
        QCOMPARE(q.rowCount(), int(q.count()));
        qint64 bytes = 0;
        for (const Tfile& f : q.theQ()) bytes += f.size;
        QCOMPARE(q.totalBytes(), bytes);
        for (int i = 0; i < q.rowCount(); ++i)
            QCOMPARE(q.data(q.index(i), UploadQueue::NameRole).toString(), q.at(i).name);
    }

private Q_SLOTS:
    void entryDerivesName_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "/home/u/docs/a.pdf"
                               << "a.pdf";
        QTest::newRow("no folder") << "a.pdf"
                                   << "a.pdf";
        QTest::newRow("pipe and backslash stay") << "/x/a|b\\c.pdf"
                                                 << "a|b\\c.pdf";
    }
    void entryDerivesName() {
        QFETCH(QString, path);
        QFETCH(QString, name);
        const Tfile entry(path, 5'000'000'000LL, "scans");
        QCOMPARE(entry.name, name);
        QCOMPARE(entry.size, 5'000'000'000LL);
        QCOMPARE(entry.folder, QString("scans"));
    }

    // Paths are compared as the file system compares them: exact text, so names that differ
    // only in letter case (or in a non-ASCII letter's case) are two files.
    void duplicateIsTheExactPath_data() {
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("added");
        QTest::newRow("same path") << "/d/Report.pdf" << false;
        QTest::newRow("other case") << "/d/report.pdf" << true;
        QTest::newRow("other case of the folder") << "/D/Report.pdf" << true;
        QTest::newRow("other file") << "/d/Report2.pdf" << true;
        QTest::newRow("non-ASCII letter case") << u"/d/REPORT Ñandú.pdf"_qs << true;
    }
    void duplicateIsTheExactPath() {
        QFETCH(QString, second);
        QFETCH(bool, added);
        UploadQueue q;
        QSignalSpy changed(&q, &UploadQueue::changed);
        QVERIFY(q.add(Tfile("/d/Report.pdf", 10)));
        QVERIFY(q.add(Tfile(u"/d/REPORT ñandú.pdf"_qs, 10)));
        QCOMPARE(q.add(Tfile(second, 20)), added);
        QCOMPARE(q.count(), added ? 3 : 2);
        QCOMPARE(changed.count(), added ? 3 : 2);
        QVERIFY(q.contains(second));
        verifyInStep(q);
        // Removing the head leaves the names that differ from it only in letter case queued.
        QVERIFY(q.removeHead());
        QVERIFY(!q.contains("/d/Report.pdf"));
        QVERIFY(q.contains(u"/d/REPORT ñandú.pdf"_qs));
        QCOMPARE(q.contains(second), added);
        verifyInStep(q);
    }

    void removeHeadAndClearKeepListsInStep() {
        UploadQueue q;
        QSignalSpy removed(&q, &QAbstractItemModel::rowsRemoved);
        for (const char* p : {"/a/1", "/a/2", "/a/3"})
            QVERIFY(q.add(Tfile(p, qint64(std::strlen(p)) * 1000)));
        QVERIFY(q.removeHead());
        QCOMPARE(q.head().path, QString("/a/2"));
        QCOMPARE(q.theQPaths(), QStringList({"/a/2", "/a/3"}));
        QCOMPARE(removed.count(), 1);
        verifyInStep(q);
        // A file that left the queue can be queued again; the others stay duplicates.
        QVERIFY(q.add(Tfile("/A/1", 1)));
        QVERIFY(!q.add(Tfile("/a/3", 1)));
        verifyInStep(q);

        q.clear();
        QVERIFY(q.isEmpty());
        QVERIFY(q.theQPaths().isEmpty());
        QVERIFY(!q.contains("/a/2"));
        QVERIFY(!q.removeHead());
        QVERIFY(q.add(Tfile("/a/2", 1)));
        verifyInStep(q);
    }

    void addAllRefusesDuplicatesInOrder() {
        UploadQueue q;
        QVERIFY(q.add(Tfile("/t/x", 1)));
        QSignalSpy inserted(&q, &QAbstractItemModel::rowsInserted);
        const QList<Tfile> refused = q.addAll({Tfile("/t/a", 1), Tfile("/t/x", 2), Tfile("/t/b", 3),
                                               Tfile("/t/a", 4), Tfile("/t/A", 5)});
        QCOMPARE(refused.size(), 2);
        QCOMPARE(refused[0].path, QString("/t/x"));
        QCOMPARE(refused[0].size, 2);
        QCOMPARE(refused[1].path, QString("/t/a"));
        QCOMPARE(refused[1].size, 4);
        QCOMPARE(q.theQPaths(), QStringList({"/t/x", "/t/a", "/t/b", "/t/A"}));
        QCOMPARE(inserted.count(), 1);
        verifyInStep(q);
    }

    void modelShowsNameAndSizeText() {
        UploadQueue q;
        q.add(Tfile("/d/big.iso", 4'294'967'296LL));
        QCOMPARE(q.data(q.index(0), UploadQueue::SizeTextRole).toString(), QString("4294967296"));
        QSignalSpy dataChanged(&q, &QAbstractItemModel::dataChanged);
        q.setSizeFormatter([](qint64 n) { return QString("%1 KB").arg(n / 1024); });
        QCOMPARE(dataChanged.count(), 1);
        QCOMPARE(q.data(q.index(0), UploadQueue::SizeTextRole).toString(), QString("4194304 KB"));
        QCOMPARE(q.data(q.index(0), UploadQueue::SizeRole).toLongLong(), 4'294'967'296LL);
        QCOMPARE(q.data(q.index(0)).toString(), QString("big.iso"));
        QVERIFY(!q.data(q.index(1)).isValid());
    }

    void queueFileBytes_data() {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty queue, empty file") << QStringList() << QByteArray();
        QTest::newRow("CR LF after every line, UTF-8, no BOM")
            << QStringList({u"/home/ana/Año 2024/€ recibo.pdf"_qs, "/tmp/a|b.txt"})
            << QByteArray("/home/ana/A\xc3\xb1o 2024/\xe2\x82\xac recibo.pdf\r\n/tmp/a|b.txt\r\n");
    }
    void queueFileBytes() {
        QFETCH(QStringList, paths);
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString file = queueFilePath(dir.path());
        QVERIFY(file.endsWith("/trelvan.q"));
        QVERIFY(writeQueueFile(file, {"/old/entry"}).ok);
        QVERIFY(writeQueueFile(file, paths).ok);  // replaces the earlier file
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), bytes);
        const QueueFileRead back = readQueueFile(file);
        QCOMPARE(back.status, QueueFileRead::Ok);
        QCOMPARE(back.paths, paths);
    }

    void pathWithLineBreakIsReportedNotCorrupting() {
        const QueueFileEncoding enc = encodeQueueFile({"/a", "/b\nc", "/d"});
        QCOMPARE(enc.bytes, QByteArray("/a\r\n/d\r\n"));
        QCOMPARE(enc.unwritable, QStringList({"/b\nc"}));
    }

    void decodeQueueFile_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<int>("badLines");
        QTest::newRow("CR LF, CR and LF")
            << QByteArray("a\r\nb\rc\nd") << QStringList({"a", "b", "c", "d"}) << 0;
        QTest::newRow("final break adds no line") << QByteArray("a\n") << QStringList({"a"}) << 0;
        QTest::newRow("inner empty line kept")
            << QByteArray("a\n\r\nb\r\n") << QStringList({"a", "", "b"}) << 0;
        QTest::newRow("BOM tolerated")
            << QByteArray("\xef\xbb\xbf/x\r\n") << QStringList({"/x"}) << 0;
        QTest::newRow("U+FEFF opening a later line belongs to the path")
            << QByteArray("\xef\xbb\xbf/x\r\n\xef\xbb\xbf/y\r\n\xef\xbb\xbf\r\n")
            << QStringList({"/x", u"\uFEFF/y"_qs, u"\uFEFF"_qs}) << 0;
        QTest::newRow("invalid UTF-8 line left out")
            << QByteArray("/ok\r\n/bad\xff\xfe\r\n/\xc3\xb1\r\n") << QStringList({"/ok", u"/ñ"_qs})
            << 1;
        QTest::newRow("NUL left out")
            << QByteArray("/a\0b\r\n/c\r\n", 10) << QStringList({"/c"}) << 1;
    }
    void decodeQueueFile() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, paths);
        QFETCH(int, badLines);
        const QueueFileRead r = trelvan::decodeQueueFile(bytes);
        QCOMPARE(r.paths, paths);
        QCOMPARE(r.badLines, badLines);
        QCOMPARE(r.status, badLines ? QueueFileRead::Damaged : QueueFileRead::Ok);
        QCOMPARE(r.error.isEmpty(), badLines == 0);
    }

    void unreadableQueueFiles() {
        QTemporaryDir dir;
        QCOMPARE(readQueueFile(dir.filePath("missing.q")).status, QueueFileRead::Missing);
        QCOMPARE(readQueueFile(dir.path()).status, QueueFileRead::Unreadable);
        // A huge file is refused before it is read into memory (sparse, so this costs nothing).
        QFile huge(dir.filePath("huge.q"));
        QVERIFY(huge.open(QIODevice::WriteOnly));
        QVERIFY(huge.resize(kMaxQueueFileBytes + 1));
        huge.close();
        const QueueFileRead r = readQueueFile(huge.fileName());
        QCOMPARE(r.status, QueueFileRead::Damaged);
        QVERIFY(r.paths.isEmpty());
        QVERIFY(!r.error.isEmpty());
    }

    // The journal's records applied to the queue file's lines: waiting paths join at the end
    // once, finished ones leave; a torn or damaged record is skipped, the rest still count.
    void journalReplay_data() {
        QTest::addColumn<QStringList>("base");
        QTest::addColumn<QByteArray>("journal");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<int>("bad");
        const QByteArray wa = encodeJournalRecord(JournalKind::Waiting, "/a");
        const QByteArray wb = encodeJournalRecord(JournalKind::Waiting, "/b");
        const QByteArray fa = encodeJournalRecord(JournalKind::Finished, "/a");
        const QByteArray wn = encodeJournalRecord(JournalKind::Waiting, "/ñandú á.pdf");
        QTest::newRow("empty") << QStringList{"/x"} << QByteArray() << QStringList{"/x"} << 0;
        QTest::newRow("added after the file")
            << QStringList{"/x"} << wa + wb << QStringList{"/x", "/a", "/b"} << 0;
        QTest::newRow("listed once") << QStringList{"/a"} << wa + wa << QStringList{"/a"} << 0;
        QTest::newRow("finished") << QStringList{"/x", "/a"} << fa << QStringList{"/x"} << 0;
        QTest::newRow("finished, queued again")
            << QStringList{"/a", "/x"} << fa + wa << QStringList{"/x", "/a"} << 0;
        QTest::newRow("unknown finished") << QStringList{"/x"} << fa << QStringList{"/x"} << 0;
        QTest::newRow("utf-8") << QStringList() << wn << QStringList{"/ñandú á.pdf"} << 0;
        QTest::newRow("torn last record")
            << QStringList() << wa + wb.left(wb.size() - 1) << QStringList{"/a"} << 1;
        QTest::newRow("torn in the middle of its path")
            << QStringList() << wa + fa.left(4) << QStringList{"/a"} << 1;
        QByteArray flipped = wb;
        flipped[flipped.size() - 2] = 'c';  // "/c" under the CRC of "/b"
        QTest::newRow("damaged record skipped")
            << QStringList() << wa + flipped + wn << QStringList{"/a", "/ñandú á.pdf"} << 1;
        QTest::newRow("zeros after a power cut")
            << QStringList{"/x"} << wa + QByteArray(300, '\0') << QStringList{"/x", "/a"} << 1;
        QTest::newRow("garbage line")
            << QStringList() << QByteArray("hola\n") + wa << QStringList{"/a"} << 1;
    }
    void journalReplay() {
        QFETCH(QStringList, base);
        QFETCH(QByteArray, journal);
        QFETCH(QStringList, paths);
        QFETCH(int, bad);
        const JournalReplay r = replayJournal(base, journal);
        QCOMPARE(r.paths, paths);
        QCOMPARE(r.badRecords, bad);
        // Applying the journal again to its own result (a crash between the rewrite of the
        // queue file and the emptying of the journal) lists the same paths.
        const QStringList again = replayJournal(r.paths, journal).paths;
        QCOMPARE(QSet<QString>(again.cbegin(), again.cend()),
                 QSet<QString>(paths.cbegin(), paths.cend()));
    }

    // Every change is on disk as soon as the call returns, as a journal record; the start
    // after (a crash: no close) offers exactly what waited, and its rewrite empties the journal.
    void storeKeepsEveryChangeAtOnce() {
        QTemporaryDir dir;
        QVERIFY(writeQueueFile(queueFilePath(dir.path()), {"/viejo"}).ok);
        {
            QueueStore store(dir.path());
            QCOMPARE(store.open().file.status, QueueFileRead::Ok);
            QCOMPARE(store.lines(), QStringList{"/viejo"});
            QVERIFY(store.add({"/a", "/b", "/c"}).ok);
            QVERIFY(store.add({"/a"}).ok);  // listed already: no record
            QVERIFY(store.remove({"/viejo", "/b"}).ok);
            QCOMPARE(readStoredQueue(dir.path()), QStringList({"/a", "/c"}));
            // The queue file itself is untouched: the journal holds the changes.
            QCOMPARE(readQueueFile(store.queueFile()).paths, QStringList{"/viejo"});
            QCOMPARE(QFileInfo(store.journalFile()).size(), 4 * 9 + 13);  // W a, b, c; F viejo, b
            QCOMPARE(QFileInfo(store.journalFile()).permissions() & 0x0077, 0);  // owner only
        }
        QueueStore again(dir.path());
        again.open();
        QCOMPARE(again.lines(), QStringList({"/a", "/c"}));
        QCOMPARE(readQueueFile(again.queueFile()).paths, QStringList({"/a", "/c"}));
        QCOMPARE(QFileInfo(again.journalFile()).size(), 0);
        // A path with a line break is never stored.
        const QueueStore::Write w = again.add({"/acta\n2024.pdf", "/d"});
        QVERIFY(w.ok);
        QCOMPARE(w.unwritable, QStringList{"/acta\n2024.pdf"});
        QCOMPARE(readStoredQueue(dir.path()), QStringList({"/a", "/c", "/d"}));
        // The close leaves the queue file alone.
        QVERIFY(again.close().ok);
        QVERIFY(!QFile::exists(again.journalFile()));
        QCOMPARE(readQueueFile(again.queueFile()).paths, QStringList({"/a", "/c", "/d"}));
        QVERIFY(again.add({"/e"}).ok);  // after the close: nothing changes
        QCOMPARE(readStoredQueue(dir.path()), QStringList({"/a", "/c", "/d"}));
    }

    // A record torn by a crash is cut off before the next one is appended.
    void storeCutsATornRecord() {
        QTemporaryDir dir;
        QFile journal(queueJournalPath(dir.path()));
        QVERIFY(journal.open(QIODevice::WriteOnly));
        journal.write(encodeJournalRecord(JournalKind::Waiting, "/a") + "W12");
        journal.close();
        QueueStore store(dir.path());
        store.open();
        // The start rewrote the queue file and emptied the journal.
        QCOMPARE(readQueueFile(store.queueFile()).paths, QStringList{"/a"});
        QVERIFY(store.add({"/b"}).ok);
        QCOMPARE(readStoredQueue(dir.path()), QStringList({"/a", "/b"}));
    }

    // A long run of finished files: the queue file is rewritten once the journal is as long as
    // the list (and never sooner than kMinCompaction records), so each file costs one record.
    void storeCompactsWhenTheJournalIsLong() {
        QTemporaryDir dir;
        QueueStore store(dir.path());
        store.open();
        QStringList paths;
        for (int i = 0; i < 6000; ++i) paths << QString("/q/%1").arg(i);
        QVERIFY(store.add(paths).ok);
        QVERIFY(store.compactionDue());  // 6,000 records, 6,000 listed
        QVERIFY(store.compact().ok);
        QVERIFY(!store.compactionDue());
        QCOMPARE(QFileInfo(store.journalFile()).size(), 0);
        for (int i = 0; i < 4095; ++i) QVERIFY(store.remove({paths[i]}).ok);
        QVERIFY(!store.compactionDue());
        QCOMPARE(readStoredQueue(dir.path()), paths.mid(4095));
        QCOMPARE(readQueueFile(store.queueFile()).paths, paths);  // untouched so far
        QVERIFY(store.remove({paths[4095]}).ok);
        QVERIFY(store.compactionDue());
        QVERIFY(store.compact().ok);
        QCOMPARE(readQueueFile(store.queueFile()).paths, paths.mid(4096));
        QCOMPARE(store.lines(), paths.mid(4096));
    }

    // A full disk (a small tmpfs, filled up): the list stays whole in memory, unsaved() names
    // what is nowhere on disk, a hand-over that cannot be recorded leaves nothing behind, and the
    // first write that works again holds everything.
    void storeOnAFullDisk() {
        QTemporaryDir dir;
        if (QProcess::execute(
                "mount", {"-t", "tmpfs", "-o", "size=64k,mode=0700", "tmpfs", dir.path()}) != 0)
            QSKIP("no tmpfs can be mounted here (needs root)");
        const auto unmount = qScopeGuard([&] { QProcess::execute("umount", {dir.path()}); });
        QVERIFY(writeQueueFile(queueFilePath(dir.path()), {"/viejo"}).ok);
        QueueStore store(dir.path());
        store.open();
        QVERIFY(store.add({"/antes"}).ok);  // the journal exists, with one record
        QFile filler(dir.filePath("filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        while (filler.write(QByteArray(4096, 'x')) == 4096 && filler.flush()) {
        }
        filler.close();

        const QueueStore::Write w = store.add({QString("/a/") + QString(5000, 'n')});
        QVERIFY(!w.ok);
        QVERIFY(!w.error.isEmpty());
        QVERIFY(store.failing());
        QVERIFY(!store.add({"/b"}).ok);
        QVERIFY(!store.add({"/c"}, QueueStore::OnFailure::Forget).ok);
        QVERIFY(!store.contains("/c"));
        QCOMPARE(store.unsaved(), QStringList({QString("/a/") + QString(5000, 'n'), "/b"}));
        QCOMPARE(readStoredQueue(dir.path()), QStringList({"/viejo", "/antes"}));

        QVERIFY(filler.remove());
        QVERIFY(store.remove({"/viejo"}).ok);  // the first write after the failure: a rewrite
        QVERIFY(!store.failing());
        QVERIFY(store.unsaved().isEmpty());
        QCOMPARE(readStoredQueue(dir.path()),
                 QStringList({"/antes", QString("/a/") + QString(5000, 'n'), "/b"}));
    }
};

QTEST_GUILESS_MAIN(TestUploadQueue)
#include "test_upload_queue.moc"
