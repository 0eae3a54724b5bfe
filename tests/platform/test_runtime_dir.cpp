// The runtime folder (single-instance channel, named lock) and the private folders of the
// configuration: without XDG_RUNTIME_DIR the fallback under the temporary folder is made
// owner-only, and one that another user prepared, or that others can write to, is refused.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "platform/named_lock.h"
#include "platform/paths.h"
#include "platform/private_files.h"

namespace {
// Permission bits of the path itself, or -1 if it cannot be examined. lstat does not follow a
// link, so a link is never reported with its target's mode; the mask removes the file type bits.
int modeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 07777);
}
}  // namespace

class TestRuntimeDir : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    QString fallbackPath;

private Q_SLOTS:
    void init() {
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", tmp.path().toUtf8());
        // The expected name ends in the effective user id: for id 1000 it is velmora-1000 inside
        // the test's own temporary folder.
        fallbackPath = tmp.path() + "/velmora-" + QString::number(::geteuid());
        QDir(fallbackPath).removeRecursively();
        // The previous row may have left a file or a link, which removing a directory does not
        // clear. Both removals together leave the path empty for the next row.
        QFile::remove(fallbackPath);
    }

    void fallbackFolder_data() {
        QTest::addColumn<QString>("prepared");  // what is at the fallback path before
        QTest::addColumn<bool>("used");
        QTest::addColumn<int>("modeAfter");  // -1: not checked
        QTest::newRow("nothing: made owner-only") << "" << true << 0700;
        QTest::newRow("own, private") << "dir 0700" << true << 0700;
        QTest::newRow("own, readable by others (older version): tightened")
            << "dir 0755" << true << 0700;
        QTest::newRow("own, writable by others") << "dir 0777" << false << 0777;
        QTest::newRow("own, writable by the group") << "dir 0770" << false << 0770;
        // The mode is the accepted 0700, so the refusal can come only from the owner.
        QTest::newRow("another user's") << "foreign" << false << 0700;
        // The target is private and the user's own, so this row fails if the link is followed
        // instead of refused.
        QTest::newRow("a link to a private folder") << "link" << false << -1;
        QTest::newRow("a file") << "file" << false << -1;
    }
    void fallbackFolder() {
        // A process without XDG_RUNTIME_DIR takes the user's own /run/user/<uid> first.
        if (QFileInfo(QStringLiteral("/run/user/%1").arg(::geteuid())).isDir())
            QSKIP("this user has a /run/user folder, which comes before the fallback");
        QFETCH(QString, prepared);
        QFETCH(bool, used);
        QFETCH(int, modeAfter);
        const QByteArray path = QFile::encodeName(fallbackPath);
        if (prepared.startsWith("dir ")) {
            QCOMPARE(::mkdir(path.constData(), 0700), 0);
            // mkdir applies the process's umask, so chmod sets the exact bits. The mode is read as
            // octal after the four characters of "dir ": "dir 0770" gives 0770.
            QCOMPARE(::chmod(path.constData(), mode_t(prepared.mid(4).toUInt(nullptr, 8))), 0);
        } else if (prepared == "foreign") {
            if (::geteuid() != 0) QSKIP("needs root to make a folder of another user");
            QCOMPARE(::mkdir(path.constData(), 0700), 0);
            QCOMPARE(::chown(path.constData(), 65534, 65534), 0);
        } else if (prepared == "link") {
            QVERIFY(QDir().mkdir(tmp.filePath("target")));
            QFile::setPermissions(tmp.filePath("target"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QVERIFY(QFile::link(tmp.filePath("target"), fallbackPath));
        } else if (prepared == "file") {
            QFile f(fallbackPath);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // A refused folder gives an empty path, not some other location.
        QCOMPARE(platform::runtimeDir(), used ? fallbackPath : QString());
        // Refusal leaves the folder as it was: 0777 stays 0777, while an accepted 0755 has become
        // 0700.
        if (modeAfter >= 0) QCOMPARE(modeOf(fallbackPath), modeAfter);
        // Nothing lands in a refused folder, nor in the working folder.
        platform::NamedLock lock("velmora-test-lock");
        QCOMPARE(lock.owned(), used);
        QCOMPARE(QFile::exists(fallbackPath + "/velmora-test-lock.lock"), used);
        // With an empty runtime folder, joining it to "/velmora-test-lock.lock" would name a file
        // in the root folder; the next check covers a relative name.
        QVERIFY(!QFile::exists("/velmora-test-lock.lock"));
        QVERIFY(!QFile::exists("velmora-test-lock.lock"));
    }

    void xdgRuntimeDir_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("used");
        QTest::newRow("private") << 0700 << true;
        QTest::newRow("writable by others: the fallback instead") << 0777 << false;
    }
    void xdgRuntimeDir() {
        QFETCH(int, mode);
        QFETCH(bool, used);
        // The mode is written in octal, giving xdg-700 and xdg-777, so the rows do not share a
        // folder.
        const QString xdg = tmp.filePath(QString("xdg-%1").arg(mode, 0, 8));
        QVERIFY(QDir().mkpath(xdg));
        QCOMPARE(::chmod(QFile::encodeName(xdg).constData(), mode_t(mode)), 0);
        // The variable outlives this row; init() unsets it before the next one.
        qputenv("XDG_RUNTIME_DIR", xdg.toUtf8());
        QCOMPARE(platform::runtimeDir(), used ? xdg : fallbackPath);
    }

    void privateDir() {
        // A fixed mask makes the plain mkdir below give 0777 & ~022 = 0755, whatever mask the test
        // was started with.
        const mode_t previousMask = ::umask(022);
        const QString fresh = tmp.filePath("data/Velmora tools");
        // The parent folder "data" does not exist yet either, so the call has to create the whole
        // path.
        QVERIFY(platform::makePrivateDir(fresh));
        QCOMPARE(modeOf(fresh), 0700);
        const QString old = tmp.filePath("old");
        QVERIFY(QDir().mkdir(old));
        QCOMPARE(modeOf(old), 0755);
        // An existing folder is tightened from 0755 to 0700, also when its path ends in a slash.
        QVERIFY(platform::makePrivateDir(old + "/"));
        QCOMPARE(modeOf(old), 0700);
        ::umask(previousMask);
        QVERIFY(!platform::makePrivateDir(QString()));
        QFile f(tmp.filePath("plain-file"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // An existing plain file is not accepted as a folder.
        QVERIFY(!platform::makePrivateDir(f.fileName()));
    }
};

QTEST_GUILESS_MAIN(TestRuntimeDir)
#include "test_runtime_dir.moc"
