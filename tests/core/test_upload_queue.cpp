// Upload queue (theQ / theQPaths / grid rows in step, duplicate test) and the queue file.
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <memory>

#include "trelvan/core/queue_file.h"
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

    void saverWritesAfterEveryChange() {
        QTemporaryDir dir;
        UploadQueue q;
        QueueFileSaver saver(&q, queueFilePath(dir.path()));
        saver.setDelay(0);
        q.add(Tfile("/a", 1));
        q.add(Tfile("/b", 1));
        QVERIFY(saver.pending());
        QTRY_VERIFY(!saver.pending());
        QCOMPARE(readQueueFile(saver.fileName()).paths, QStringList({"/a", "/b"}));
        q.removeHead();
        QTRY_COMPARE(readQueueFile(saver.fileName()).paths, QStringList({"/b"}));
        q.clear();
        QVERIFY(saver.saveNow().ok);
        QCOMPARE(QFileInfo(saver.fileName()).size(), 0);
    }

    void removalsAreDueAtAFractionOfWhatRemains_data() {
        QTest::addColumn<int>("unwritten");
        QTest::addColumn<int>("remaining");
        QTest::addColumn<bool>("due");
        QTest::newRow("nothing removed") << 0 << 10 << false;
        QTest::newRow("queue emptied") << 1 << 0 << true;
        QTest::newRow("short queue: every removal") << 1 << 64 << true;
        QTest::newRow("longer queue: not the first") << 1 << 65 << false;
        QTest::newRow("longer queue: the second") << 2 << 65 << true;
        QTest::newRow("100,000 left: 1,562 wait") << 1562 << 100000 << false;
        QTest::newRow("100,000 left: 1,563 written") << 1563 << 100000 << true;
    }
    void removalsAreDueAtAFractionOfWhatRemains() {
        QFETCH(int, unwritten);
        QFETCH(int, remaining);
        QFETCH(bool, due);
        QCOMPARE(QueueFileSaver::removalsDue(unwritten, remaining), due);
    }

    // A long queue: removals from the head are written in groups, additions at once, and the
    // file never lists fewer files than wait.
    void saverGroupsRemovalsOfALongQueue() {
        QTemporaryDir dir;
        UploadQueue q;
        auto saver = std::make_unique<QueueFileSaver>(&q, queueFilePath(dir.path()));
        saver->setDelay(0);
        saver->setRemovalDelay(600'000);  // only the group size decides here
        saver->setRemovalInterval(0);
        QList<Tfile> entries;
        for (int i = 0; i < 1000; ++i) entries << Tfile(QString("/q/%1").arg(i), 1);
        q.addAll(entries);
        QTRY_VERIFY(!saver->pending());
        QCOMPARE(readQueueFile(saver->fileName()).paths, q.theQPaths());

        // 15 removals of 1,000: 15 * 64 < 985, still listed.
        const QStringList before = q.theQPaths();
        for (int i = 0; i < 15; ++i) {
            q.removeHead();
            QCoreApplication::processEvents();
        }
        QCOMPARE(saver->unwrittenRemovals(), 15);
        QVERIFY(saver->pending());
        QCOMPARE(readQueueFile(saver->fileName()).paths, before);
        // The 16th: 16 * 64 >= 984.
        q.removeHead();
        QTRY_COMPARE(readQueueFile(saver->fileName()).paths, q.theQPaths());
        QCOMPARE(saver->unwrittenRemovals(), 0);

        // An addition is written at once, with the removals waiting before it.
        q.removeHead();
        QCOMPARE(saver->unwrittenRemovals(), 1);
        q.add(Tfile("/nuevo", 1));
        QTRY_COMPARE(readQueueFile(saver->fileName()).paths, q.theQPaths());
        QCOMPARE(readQueueFile(saver->fileName()).paths.last(), QString("/nuevo"));

        // The removal delay writes a group that stays small.
        saver->setRemovalDelay(20);
        q.removeHead();
        QCOMPARE(saver->unwrittenRemovals(), 1);
        QTRY_COMPARE(readQueueFile(saver->fileName()).paths, q.theQPaths());

        // Removals due soon after a write wait for the removal interval (a short queue here).
        saver->setRemovalInterval(600'000);
        while (q.count() > 3) q.removeHead();
        QVERIFY(saver->saveNow().ok);
        q.removeHead();
        QCOMPARE(saver->unwrittenRemovals(), 1);
        QVERIFY(QueueFileSaver::removalsDue(1, q.count()));
        QCoreApplication::processEvents();
        QCOMPARE(readQueueFile(saver->fileName()).paths.size(), 3);
        saver->setRemovalInterval(0);
        q.removeHead();
        QTRY_COMPARE(readQueueFile(saver->fileName()).paths, q.theQPaths());

        // Closing writes what waits.
        saver->setRemovalDelay(600'000);
        q.removeHead();
        q.removeHead();
        QVERIFY(readQueueFile(saver->fileName()).paths != q.theQPaths());
        saver.reset();
        QCOMPARE(readQueueFile(queueFilePath(dir.path())).paths, q.theQPaths());
    }

    void saverReportsFailure() {
        QTemporaryDir dir;
        UploadQueue q;
        QueueFileSaver saver(&q, dir.filePath("no/such/dir/trelvan.q"));
        QSignalSpy problem(&saver, &QueueFileSaver::saveFailed);
        q.add(Tfile("/a", 1));
        QVERIFY(!saver.saveNow().ok);
        QCOMPARE(problem.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestUploadQueue)
#include "test_upload_queue.moc"
