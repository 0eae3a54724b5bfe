// Directory search: order, skipped names, symbolic links, 64-bit sizes, cancellation.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "trelvan/core/file_search.h"

using namespace trelvan;

namespace {

void makeFile(const QString& path, qint64 size) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.resize(size));  // sparse beyond what is written
}

// The sizes read a chunk at a time (io_uring) and one file at a time (where io_uring is refused)
// must give the same results.
void sizeReadings() {
    QTest::addColumn<bool>("batched");
    QTest::newRow("chunk at a time") << true;
    QTest::newRow("file at a time") << false;
}

}  // namespace

class TestFileSearch : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;
    QString root_;

private Q_SLOTS:
    void initTestCase() {
        root_ = tmp_.path() + "/Drop";
        makeFile(root_ + "/top.txt", 3);
        makeFile(root_ + "/.hidden.txt", 1);
        makeFile(root_ + "/sub1/x.txt", 5);
        makeFile(root_ + "/sub1/deeper/y.txt", 7);
        makeFile(root_ + "/sub1/.cache/z.txt", 1);
        makeFile(root_ + "/sub2/huge.bin", 5'000'000'000LL);
        makeFile(root_ + "/.git/config", 1);
        makeFile(tmp_.path() + "/outside/o.txt", 11);
        QVERIFY(QDir().mkpath(root_ + "/empty"));
        // Links: back to the root (a loop), to itself, to a directory outside, to a file of
        // the tree (listed by its own name too), to a hidden file of the tree (reached only
        // through the link), to a file outside the tree, and one that leads nowhere.
        QVERIFY(QFile::link(root_, root_ + "/sub1/loop"));
        QVERIFY(QFile::link(root_ + "/sub2", root_ + "/sub2/self"));
        QVERIFY(QFile::link(tmp_.path() + "/outside", root_ + "/outdir"));
        QVERIFY(QFile::link(root_ + "/sub1/x.txt", root_ + "/link.txt"));
        QVERIFY(QFile::link(root_ + "/.hidden.txt", root_ + "/shown.txt"));
        QVERIFY(QFile::link(tmp_.path() + "/outside/o.txt", root_ + "/outfile.txt"));
        QVERIFY(QFile::link(root_ + "/gone", root_ + "/dangling.txt"));
        // A link another user made (in a shared folder anyone can plant one) is never taken.
        if (::geteuid() == 0) {
            QVERIFY(QFile::link(root_ + "/.git/config", root_ + "/planted.txt"));
            QCOMPARE(::lchown(QFile::encodeName(root_ + "/planted.txt").constData(), 65534, 65534),
                     0);
        }
        QCOMPARE(::mkfifo(QFile::encodeName(root_ + "/pipe").constData(), 0600), 0);
    }

    void listsFilesSubdirectoriesFirst_data() { sizeReadings(); }
    void listsFilesSubdirectoriesFirst() {
        QFETCH(bool, batched);
        TFileSearch search = directorySearch(root_);
        search.batchedSizes = batched;
        QCOMPARE(search.rootPath, root_ + "/");
        QVERIFY(search.execute());

        QStringList rel;
        for (const QString& r : search.results()) rel << r.mid(root_.size() + 1);
        QStringList sorted = rel;
        sorted.sort();
        // The links taken are listed as the files they name, each file once.
        QCOMPARE(sorted, QStringList({".hidden.txt", "sub1/deeper/y.txt", "sub1/x.txt",
                                      "sub2/huge.bin", "top.txt"}));
        // Subdirectories before the directory's own files, at every level.
        QVERIFY(rel.indexOf("sub1/deeper/y.txt") < rel.indexOf("sub1/x.txt"));
        for (const char* own : {"top.txt", ".hidden.txt"}) {
            for (const char* inner : {"sub1/x.txt", "sub1/deeper/y.txt", "sub2/huge.bin"})
                QVERIFY2(rel.indexOf(inner) < rel.indexOf(own), own);
        }
        QCOMPARE(search.size(rel.indexOf("sub2/huge.bin")), 5'000'000'000LL);
        QCOMPARE(search.size(rel.indexOf(".hidden.txt")), 1);  // the linked file's size

        const QList<Tfile> entries = directoryEntries(search, root_);
        QCOMPARE(entries.size(), 5);
        QCOMPARE(entries[0].path, search.result(0));
        QCOMPARE(entries[0].size, search.size(0));
        QCOMPARE(entries[0].folder, QString("Drop"));
        for (const Tfile& entry : entries) {
            QCOMPARE(entry.name, Tfile::nameOf(entry.path));
            // Each entry carries the identity of the file it names, as the upload checks it.
            const FileIdentity named = FileIdentity::ofPath(entry.path);
            QVERIFY(named.known() && named.regular);
            QVERIFY(entry.identity.sameFile(named));
            QCOMPARE(entry.identity.size, named.size);
            QCOMPARE(entry.identity.modifiedNs, named.modifiedNs);
            QCOMPARE(entry.folder, QString("Drop"));
        }

        const DirSummary summary = summarize(search);
        QCOMPARE(summary.count, 5);
        QCOMPARE(summary.totalSize, 5'000'000'000LL + 3 + 5 + 7 + 1);
    }

    void notRecursiveListsOwnFilesOnly() {
        TFileSearch search;
        search.setPath(root_ + "/sub1/");
        QVERIFY(search.execute());
        QCOMPARE(search.results(), QStringList({root_ + "/sub1/x.txt"}));
    }

    void masksRunInOrderIgnoringCase() {
        makeFile(root_ + "/masks/a.PDF", 1);
        makeFile(root_ + "/masks/b.txt", 1);
        makeFile(root_ + "/masks/c.doc", 1);
        TFileSearch search = directorySearch(root_ + "/masks");
        search.setMask("*.txt;*.pdf");
        QCOMPARE(search.masks, QStringList({"*.txt", "*.pdf"}));
        QVERIFY(search.execute());
        QCOMPARE(search.results(), QStringList({root_ + "/masks/b.txt", root_ + "/masks/a.PDF"}));
    }

    void emptyAndMissingDirectories() {
        TFileSearch empty = directorySearch(root_ + "/empty");
        QVERIFY(empty.execute());
        QCOMPARE(summarize(empty).count, 0);
        QCOMPARE(summarize(empty).totalSize, 0);
        TFileSearch missing = directorySearch(root_ + "/nope");
        QVERIFY(missing.execute());
        QCOMPARE(missing.count(), 0);
    }

    void folderName_data() {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "/home/u/Scans"
                               << "Scans";
        QTest::newRow("trailing separator") << "/home/u/Scans/"
                                            << "";
    }
    void folderName() {
        QFETCH(QString, dir);
        QFETCH(QString, name);
        QCOMPARE(folderNameOf(dir), name);
    }

    // Large directories are sized in chunks by several threads at once; the results still come
    // in name order, numbers compared as numbers, each with its own size.
    void chunksKeepTheNameOrder_data() { sizeReadings(); }
    void chunksKeepTheNameOrder() {
        QFETCH(bool, batched);
        const QString big = tmp_.path() + "/big";
        const qsizetype n = TFileSearch::kSizeChunk;
        QStringList expected;
        for (const char* sub : {"a", "b/c"}) {
            for (qsizetype i = 0; i < n + 3; ++i)
                expected << big + '/' + sub + "/g" + QString::number(i);
        }
        for (qsizetype i = 0; i < 3 * n + 7; ++i) expected << big + "/f" + QString::number(i);
        if (!QDir(big).exists()) {
            // Made in reverse, so that no file system lists them in order by chance.
            for (qsizetype i = expected.size() - 1; i >= 0; --i)
                makeFile(expected[i], expected[i].section('/', -1).mid(1).toInt() % 97);
        }
        TFileSearch search = directorySearch(big);
        search.batchedSizes = batched;
        QVERIFY(search.execute());
        QCOMPARE(search.results(), expected);
        for (qsizetype i = 0; i < search.count(); ++i) {
            const Tfile& e = search.entries[i];
            QCOMPARE(e.size, QFileInfo(e.path).size());
            QCOMPARE(e.name, Tfile::nameOf(e.path));
            QCOMPARE(e.folder, QString("big"));
        }
    }

    // The order a file manager shows: numbers as numbers, letter case and accents only between
    // names otherwise alike, subfolders first and in the same order; every name, whatever its
    // bytes, in a fixed place.
    void filesAndSubfoldersInNameOrder() {
        const QString dir = tmp_.path() + "/named";
        const QStringList files{"2 informe.pdf", "10 informe.pdf", "Acta.pdf",      "acta.pdf",
                                "árbol.txt",     "b.txt",          "nota-9.txt",    "Nota-10.txt",
                                "nota-0043.txt", "nota-0278.txt",  "nota-1495.txt", "zeta.txt"};
        for (qsizetype i = files.size() - 1; i >= 0; --i) makeFile(dir + '/' + files[i], 1);
        for (const char* sub : {"carpeta 10", "Carpeta 9", "carpeta 11"})
            makeFile(dir + '/' + sub + "/x.txt", 1);
        // A name that is not UTF-8 is listed too, each time in the same place.
        const QByteArray latin1 = QFile::encodeName(dir) + "/caf\xe9.txt";
        {
            const int fd = ::open(latin1.constData(), O_CREAT | O_WRONLY, 0600);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        TFileSearch search = directorySearch(dir);
        QVERIFY(search.execute());
        QStringList rel;
        for (const QString& r : search.results()) rel << r.mid(dir.size() + 1);
        QCOMPARE(rel.size(), files.size() + 4);
        QCOMPARE(rel.mid(0, 3),
                 QStringList({"Carpeta 9/x.txt", "carpeta 10/x.txt", "carpeta 11/x.txt"}));
        rel = rel.mid(3);
        rel.removeAt(rel.indexOf(QFile::decodeName("caf\xe9.txt")));
        QCOMPARE(rel, files);
        TFileSearch again = directorySearch(dir);
        QVERIFY(again.execute());
        QCOMPARE(again.results(), search.results());
    }

    // Files removed while the search runs are either found with their size or left out; every
    // other file is found.
    void directoryChangingDuringTheSearch_data() { sizeReadings(); }
    void directoryChangingDuringTheSearch() {
        QFETCH(bool, batched);
        const QString dir = tmp_.path() + (batched ? "/changing" : "/changing1");
        const qsizetype n = 3 * TFileSearch::kSizeChunk;
        for (qsizetype i = 0; i < n; ++i) makeFile(dir + "/f" + QString::number(i), 3);
        TFileSearch search = directorySearch(dir);
        search.batchedSizes = batched;
        SearchControl control;
        bool removed = false;
        control.progress = [&](qsizetype) {
            if (removed) return;
            removed = true;
            for (qsizetype i = 0; i < n; i += 2) QFile::remove(dir + "/f" + QString::number(i));
        };
        QVERIFY(search.execute(control));
        QVERIFY(removed);
        QSet<QString> found;
        for (const Tfile& e : std::as_const(search.entries)) {
            QCOMPARE(e.size, 3);
            found.insert(e.path);
        }
        QCOMPARE(found.size(), search.count());  // no file twice
        for (qsizetype i = 1; i < n; i += 2)
            QVERIFY(found.contains(dir + "/f" + QString::number(i)));
    }

    void cancelStopsTheSearch() {
        const QString many = tmp_.path() + "/many";
        QVERIFY(QDir().mkpath(many));
        for (int i = 0; i < 1500; ++i) makeFile(many + "/f" + QString::number(i), 0);
        std::atomic_bool cancel{false};
        qsizetype reported = 0;
        TFileSearch search = directorySearch(many);
        SearchControl control;
        control.cancel = &cancel;
        control.progress = [&](qsizetype found) {
            reported = found;
            cancel = true;
        };
        QVERIFY(!search.execute(control));
        QVERIFY(reported > 0);
        QVERIFY(search.count() < 1500);
    }

    void runnerDeliversOnTheOwningThread() {
        FileSearchRunner runner;
        QSignalSpy finished(&runner, &FileSearchRunner::finished);
        QSignalSpy progress(&runner, &FileSearchRunner::progress);
        QVERIFY(runner.start(directorySearch(root_)));
        QVERIFY(!runner.start(directorySearch(root_)));  // one search at a time
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.first().first().toBool(), true);
        QVERIFY(!progress.isEmpty());
        TFileSearch direct = directorySearch(root_);
        QVERIFY(direct.execute());
        QCOMPARE(progress.last().first().value<qsizetype>(), direct.count());
        const TFileSearch result = runner.takeResult();
        QCOMPARE(result.results(), direct.results());
        QCOMPARE(result.sizes(), direct.sizes());
        QVERIFY(!runner.isRunning());
    }

    void runnerDestroyedWhileSearching() {
        auto* runner = new FileSearchRunner;
        QVERIFY(runner->start(directorySearch(tmp_.path())));
        delete runner;  // cancels and joins; no callback may reach the deleted object
        QTest::qWait(20);
    }
};

QTEST_GUILESS_MAIN(TestFileSearch)
#include "test_file_search.moc"
