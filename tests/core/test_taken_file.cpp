// Whether the file an upload reads is the file the intake took in: the decision at the open and
// at the end of the transfer, and the identity read from the file system.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "trelvan/core/taken_file.h"

using namespace trelvan;

namespace {
// Builds an identity by hand, with the device fixed so that the inode alone tells two files apart.
// file(7) with its defaults is the reference in both tables: 100 bytes, modified at 5, regular.
FileIdentity file(quint64 inode, qint64 size = 100, qint64 modified = 5, bool regular = true) {
    FileIdentity id;
    id.device = 2049;
    id.inode = inode;
    id.size = size;
    id.modifiedNs = modified;
    id.regular = regular;
    return id;
}
}  // namespace

// Both types travel through QTest data columns, which need them known to the meta-type system.
Q_DECLARE_METATYPE(trelvan::FileIdentity)
Q_DECLARE_METATYPE(trelvan::FileCheck)

class TestTakenFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void atOpen_data() {
        QTest::addColumn<FileIdentity>("taken");
        QTest::addColumn<FileIdentity>("opened");
        QTest::addColumn<FileCheck>("check");
        QTest::newRow("same file") << file(7) << file(7) << FileCheck::Same;
        // Written after the intake and before its turn: what it holds when opened is sent.
        QTest::newRow("same file, edited since") << file(7) << file(7, 300, 9) << FileCheck::Same;
        // Size and time are equal; the inode alone gives the replacement away.
        QTest::newRow("another file at the path") << file(7) << file(8) << FileCheck::Replaced;
        // Inode numbers are unique only within one device, so equal inodes on 2049 and 2050 are
        // different files.
        FileIdentity otherDevice = file(7);
        otherDevice.device = 2050;
        QTest::newRow("same inode, other device") << file(7) << otherDevice << FileCheck::Replaced;
        // Device and inode match, and the kind still rules it out.
        QTest::newRow("not a regular file")
            << file(7) << file(7, 0, 5, false) << FileCheck::NotRegular;
        // A default FileIdentity means unknown. With nothing to compare against, any regular file
        // is accepted, but as the next row shows, the demand for a regular file remains.
        QTest::newRow("nothing recorded, regular file")
            << FileIdentity{} << file(8) << FileCheck::Same;
        QTest::newRow("nothing recorded, a pipe")
            << FileIdentity{} << file(8, 0, 5, false) << FileCheck::NotRegular;
    }
    void atOpen() {
        QFETCH(FileIdentity, taken);
        QFETCH(FileIdentity, opened);
        QFETCH(FileCheck, check);
        QCOMPARE(checkAtOpen(taken, opened), check);
    }

    void atEnd_data() {
        // Two readings at the end of the transfer: now is the file still held open, named is
        // whatever its path leads to at that moment.
        QTest::addColumn<FileIdentity>("now");
        QTest::addColumn<FileIdentity>("named");
        QTest::addColumn<FileCheck>("check");
        // True for Changed alone: the same file with new content is worth another attempt, while a
        // replaced one is not offered.
        QTest::addColumn<bool>("offeredAgain");
        // Opened as file(7): 100 bytes, modified at 5.
        QTest::newRow("unchanged") << file(7) << file(7) << FileCheck::Same << false;
        // The size is still 100, so only the time going from 5 to 6 shows the rewrite.
        QTest::newRow("rewritten in place, same size")
            << file(7, 100, 6) << file(7, 100, 6) << FileCheck::Changed << true;
        QTest::newRow("grew") << file(7, 150, 6) << file(7, 150, 6) << FileCheck::Changed << true;
        QTest::newRow("cut short")
            << file(7, 10, 6) << file(7, 10, 6) << FileCheck::Changed << true;
        // The open file is untouched, but the path leads to inode 8, and that is enough for
        // Replaced.
        QTest::newRow("path now names another file")
            << file(7) << file(8) << FileCheck::Replaced << false;
        QTest::newRow("path now a link")
            << file(7) << file(9, 30, 5, false) << FileCheck::Replaced << false;
        QTest::newRow("path gone") << file(7) << FileIdentity{} << FileCheck::Replaced << false;
        // An unknown identity on either side counts as Replaced, not as Same, even when the other
        // side matches.
        QTest::newRow("open file unreadable")
            << FileIdentity{} << file(7) << FileCheck::Replaced << false;
    }
    void atEnd() {
        QFETCH(FileIdentity, now);
        QFETCH(FileIdentity, named);
        QFETCH(FileCheck, check);
        QFETCH(bool, offeredAgain);
        // file(7) stands for the identity recorded when the file was opened.
        QCOMPARE(checkAtEnd(file(7), now, named), check);
        QCOMPARE(trelvan::offeredAgain(check), offeredAgain);
    }

    // The identity as the file system gives it: a rewrite of the same size changes the
    // modification time, a link is not followed, a missing path is unknown.
    void fromTheFileSystem() {
        QTemporaryDir dir;
        const QString path = dir.filePath("a.pdf");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("1234");
        f.close();
        const FileIdentity before = FileIdentity::ofPath(path);
        QVERIFY(before.known() && before.regular);
        QCOMPARE(before.size, 4);
        // The first entry leaves the access time alone; the second sets the modification time to
        // the old whole second plus 10. A time ending in 5.25 s becomes 15.0 s, so the change
        // shows without waiting for the file system's clock to advance.
        struct timespec times[2] = {{0, UTIME_OMIT}, {before.modifiedNs / 1000000000 + 10, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        const FileIdentity after = FileIdentity::ofPath(path);
        // sameFile() has to overlook the new time, or the next check would give Replaced instead
        // of Changed.
        QVERIFY(after.sameFile(before));
        QCOMPARE(checkAtEnd(before, after, after), FileCheck::Changed);

        QVERIFY(QFile::link(path, dir.filePath("link.pdf")));
        const FileIdentity link = FileIdentity::ofPath(dir.filePath("link.pdf"));
        // The link is known because it has an identity of its own: a different inode from its
        // target, and not a regular file.
        QVERIFY(link.known() && !link.regular && !link.sameFile(before));
        // The link differs from the taken file in inode too, yet the answer is NotRegular: the
        // kind is judged before the identity.
        QCOMPARE(checkAtOpen(before, link), FileCheck::NotRegular);
        QVERIFY(!FileIdentity::ofPath(dir.filePath("none.pdf")).known());
    }
};

QTEST_GUILESS_MAIN(TestTakenFile)
#include "test_taken_file.moc"
