// Replacing a file all at once: the permissions the new file gets. (A failed write is tested
// where the program meets it: tests/trelvan/test_kept_state.)
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "platform/atomic_file.h"

using Perms = QFileDevice::Permissions;
// QTest moves the expected flags through its data table as QVariant, which needs the type declared
// as a metatype.
Q_DECLARE_METATYPE(QFileDevice::Permissions)

class TestAtomicFile : public QObject {
    Q_OBJECT

    static QByteArray readAll(const QString& path) {
        QFile f(path);
        // A file that cannot be opened reads as empty, so the comparison with "new" fails instead
        // of passing by accident.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    void permissions_data() {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<bool>("given");
        QTest::addColumn<Perms>("expected");
        const Perms owner = QFile::ReadOwner | QFile::WriteOwner;
        const Perms shared = owner | QFile::ReadGroup | QFile::ReadOther;
        QTest::newRow("replaced file keeps its own") << true << false << shared;
        QTest::newRow("given ones replace the old") << true << true << owner;
        QTest::newRow("new file gets the given ones") << false << true << owner;
    }
    void permissions() {
        QFETCH(bool, existing);
        QFETCH(bool, given);
        QFETCH(Perms, expected);
        QTemporaryDir dir;
        const QString file = dir.filePath("f.dat");
        if (existing) {
            QVERIFY(platform::writeFileAtomically(file, "old").ok);
            // The old file is opened to group and others, so that kept permissions (0644) and
            // given ones (0600) cannot be mistaken for each other.
            QVERIFY(QFile::setPermissions(
                file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        }
        const auto written = platform::writeFileAtomically(
            file, "new",
            given ? std::optional<Perms>(QFile::ReadOwner | QFile::WriteOwner) : std::nullopt);
        QVERIFY2(written.ok, qPrintable(written.error));
        QCOMPARE(readAll(file), QByteArray("new"));
        // Qt also reports what the current user may do, in the User flags. They are masked out
        // because the expected values name owner, group and others.
        QCOMPARE(QFile::permissions(file) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                 expected);
    }
};

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "test_atomic_file.moc"
