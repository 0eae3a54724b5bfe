/*
 * Checks how the text that describes a machine is put together and how its volume serial is made,
 * kept and read back. A slot whose name ends in _data fills a table, and Qt Test then calls the
 * slot without that ending once per row. The formatting functions are tested with fixed values.
 * The serial tests work on real files in temporary folders of their own, so they share no state
 * and need no order. In them keepSerial and _getVolumeS may create or replace the serial file,
 * while readKeptSerial gives back what is stored or an empty serial.
 */
#include <errno.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "trelvan/service/machine_description.h"

using namespace machine;

class TestMachineDescription : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The column is qint64 because 0xFFFFFFFF does not fit a signed 32-bit int; the test narrows
    // it to quint32 for the call. 11259375 is 0xABCDEF, six digits, so the first row shows the
    // padding to eight: 00ABCDEF.
    void serial_data() {
        QTest::addColumn<qint64>("serial");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("leading zeros") << qint64(11259375) << QByteArray("00ABCDEF");
        QTest::newRow("largest") << qint64(0xFFFFFFFF) << QByteArray("FFFFFFFF");
    }
    void serial() {
        QFETCH(qint64, serial);
        QFETCH(QByteArray, text);
        QCOMPARE(formatVolumeSerial(quint32(serial)), text);
    }

    // Why no serial could be kept, as the user is told.
    void serialFaults_data() {
        // Both columns are int, so errno values go in as they are and the enum values need a cast.
        // QFETCH must name the same type as addColumn, or the test aborts.
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("fault");
        QTest::newRow("disk full") << ENOSPC << int(SerialFault::DiskFull);
        QTest::newRow("quota") << EDQUOT << int(SerialFault::DiskFull);
        QTest::newRow("read-only") << EROFS << int(SerialFault::ReadOnly);
        QTest::newRow("no permission") << EACCES << int(SerialFault::NoPermission);
        QTest::newRow("not private") << EPERM << int(SerialFault::NotPrivate);
        QTest::newRow("missing folder") << ENOENT << int(SerialFault::Other);
        // Error 0 with an empty serial means that no system call failed but the content was
        // unusable; it must still be reported as a fault, not as None.
        QTest::newRow("damaged") << 0 << int(SerialFault::Other);
    }
    void serialFaults() {
        QFETCH(int, error);
        QFETCH(int, fault);
        QCOMPARE(int(serialFault(KeptSerial{QByteArray(), error})), fault);
        // A serial that is present wins over the error code: each row's error is tried again with
        // a serial, and the answer must be None.
        QCOMPARE(serialFault(KeptSerial{"00ABCDEF", error}), SerialFault::None);
    }

    // Memory is written in bytes but capped at the largest unsigned 32-bit number. 2147483648 (2
    // GiB) passes unchanged, while 32ULL << 30 is 34359738368 and comes out as 4294967295.
    void memorySaturates() {
        QCOMPARE(formatMemory(2147483648ULL), QByteArray("2147483648"));
        QCOMPARE(formatMemory(32ULL << 30), QByteArray("4294967295"));
    }

    // Builds one whole description from fixed values. Name, system, memory and serial are joined
    // with nothing added between them, so 2147483648 runs straight into 0A1B2C3D; the colons
    // around the version come from formatOs. Without a version formatOs still ends the name with a
    // colon.
    void exampleMachine() {
        OsVersion v{"Windows", 2, 6, 1, 7601, 148};
        const QByteArray os = formatOs("Windows", v);
        QCOMPARE(os, QByteArray("Windows:2.6.1.7601.148:"));
        QCOMPARE(formatOs("Windows", std::nullopt), QByteArray("Windows:"));
        QCOMPARE(machineDescription("PC01", os, formatMemory(2147483648ULL),
                                    formatVolumeSerial(0x0A1B2C3D)),
                 QByteArray("PC01Windows:2.6.1.7601.148:21474836480A1B2C3D"));
        // The disk size is not capped as the memory is: 21474836480 is 20 GiB, well above 32 bits,
        // and is written in full after a colon.
        QCOMPARE(diskSuffix(21474836480ULL), QByteArray(":21474836480"));
    }

    void osRelease_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("os");
        // The version text is filled up to three numbers with zeros and set between a leading 2
        // and a closing 148: "12" gives 2.12.0.0.148. The quotes around the value are dropped.
        QTest::newRow("debian")
            << QByteArray(
                   "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\nVERSION_ID=\"12\"\n")
            << QByteArray("debian:2.12.0.0.148:");
        QTest::newRow("three numbers")
            << QByteArray("ID=alpine\nVERSION_ID=3.18.4\n") << QByteArray("alpine:2.3.18.4.148:");
        QTest::newRow("no version (rolling)") << QByteArray("ID=arch\n") << QByteArray("arch:");
        // A release number that is really a date would change with updates, so it counts as no
        // version. That holds for 20241211, 2024.12.11 and 2024.4 in the next rows, which leave
        // just the name and a colon.
        QTest::newRow("snapshot date (rolling)")
            << QByteArray(
                   "NAME=\"openSUSE "
                   "Tumbleweed\"\nID=\"opensuse-tumbleweed\"\nVERSION_ID=\"20241211\"\n")
            << QByteArray("opensuse-tumbleweed:");
        QTest::newRow("dotted date")
            << QByteArray("ID=gentoo-like\nVERSION_ID=2024.12.11\n") << QByteArray("gentoo-like:");
        QTest::newRow("year and quarter (rolling)")
            << QByteArray("ID=kali\nVERSION_ID=\"2024.4\"\n") << QByteArray("kali:");
        // The counterpart to the date rows: 24.04 is a normal release and is kept. Its parts are
        // read as numbers, so 04 loses its zero and becomes 4.
        QTest::newRow("year-like release number stays")
            << QByteArray("ID=ubuntu\nVERSION_ID=\"24.04\"\n")
            << QByteArray("ubuntu:2.24.4.0.148:");
    }
    void osRelease() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, os);
        const auto v = parseOsRelease(text);
        // When the parser gives no version there is no system name to take from it either, so the
        // name is cut from the expected text, up to its first colon: "arch:" gives "arch". Such a
        // row therefore proves that no version was accepted.
        QCOMPARE(formatOs(v ? v->system : QByteArray(os).left(os.indexOf(':')), v), os);
    }

    // The device proof depends on these texts being the same on every run.
    void thisMachineIsStable() {
        QTemporaryDir identity;
        // The folder is new and empty, so this call has to make the serial; the reads below must
        // then find the same one on disk.
        const QByteArray id = keepSerial(identity.path()).serial;
        QVERIFY2(QRegularExpression("^[0-9A-F]{8}$").match(QString::fromLatin1(id)).hasMatch(), id);
        QCOMPARE(readKeptSerial(identity.path()).serial, id);
        QCOMPARE(machineId(id), machineId(readKeptSerial(identity.path()).serial));
        // Pins the order of the parts. The serial is passed in, so machineId joins the one it was
        // given to the values read from this machine.
        QCOMPARE(machineId(id), _getCN() + _getOS() + _getMemS() + id);
        QCOMPARE(getDiskSuffix(_getFirstDrive()), getDiskSuffix(_getFirstDrive()));
        // A colon and a number without leading zeros; the pattern also rules out a size of 0,
        // which a failed query could give.
        QVERIFY(QRegularExpression("^:[1-9][0-9]*$")
                    .match(QString::fromLatin1(getDiskSuffix(_getFirstDrive())))
                    .hasMatch());
        QVERIFY(_getMemS().toULongLong() > 0);
    }

    // The serial is this user's own: made once, private, kept from run to run; another user
    // (another configuration folder) gets another one and cannot derive it from the machine.
    void serialIsPerUserAndPrivate() {
        QTemporaryDir first, second;
        const QByteArray a = _getVolumeS(first.path());
        const QByteArray b = _getVolumeS(second.path());
        QVERIFY(a != b);
        const QString file = first.filePath(kSerialFileName);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The file holds the eight digits and one line feed, nothing else.
        QCOMPARE(f.readAll(), a + '\n');
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
        // The mask 07777 keeps the permission bits together with set-user-ID, set-group-ID and
        // sticky, so none of those may be set either.
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        QCOMPARE(_getVolumeS(first.path()), a);
    }

    void damagedOrMissingSerial_data() {
        QTest::addColumn<QByteArray>("content");  // null: a folder that cannot hold the file
        QTest::addColumn<bool>("replaced");
        QTest::newRow("kept with a line end") << QByteArray("00ABCDEF\r\n") << false;
        QTest::newRow("lower case") << QByteArray("00abcdef") << true;
        QTest::newRow("too short") << QByteArray("ABCDEF") << true;
        // QByteArray("") is empty but not null, so this row writes an empty file; the null
        // QByteArray() in the next row selects the branch without a folder.
        QTest::newRow("empty") << QByteArray("") << true;
        QTest::newRow("no folder") << QByteArray() << true;
    }
    void damagedOrMissingSerial() {
        QFETCH(QByteArray, content);
        QFETCH(bool, replaced);
        QTemporaryDir dir;
        QString identity = dir.path();
        // Two folder levels are missing here. keepSerial must report ENOENT rather than create
        // them, and _getVolumeS must return an empty text.
        if (content.isNull()) {
            // No serial, and nothing in its place that anyone could compute.
            identity = dir.filePath("missing/folder");
            const KeptSerial kept = keepSerial(identity);
            QVERIFY(!kept.ok());
            QCOMPARE(kept.error, ENOENT);
            QCOMPARE(_getVolumeS(identity), QByteArray());
            return;
        }
        QFile f(dir.filePath(kSerialFileName));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        const QByteArray serial = _getVolumeS(identity);
        // In the replaced rows the old content cannot match this pattern, so a match proves that a
        // new serial was made.
        QVERIFY2(QRegularExpression("^[0-9A-F]{8}$").match(QString::fromLatin1(serial)).hasMatch(),
                 serial);
        if (!replaced) QCOMPARE(serial, QByteArray("00ABCDEF"));
        // A second call must give the same serial, which shows that the replacement was stored and
        // not just returned.
        QCOMPARE(_getVolumeS(identity), serial);
        QCOMPARE(QDir(identity).entryList(QDir::Files),
                 QStringList{kSerialFileName});  // no leftovers
    }

    // An existing link reads its serial and never makes one: a missing or damaged file, or one
    // that is not this user's plain file, gives no serial.
    void linkedSerialIsOnlyRead_data() {
        QTest::addColumn<QByteArray>("content");  // null: no file
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("serial");
        QTest::newRow("kept") << QByteArray("00ABCDEF\n") << 0600 << QByteArray("00ABCDEF");
        QTest::newRow("readable by others, made private")
            << QByteArray("00ABCDEF\n") << 0644 << QByteArray("00ABCDEF");
        QTest::newRow("missing") << QByteArray() << 0600 << QByteArray();
        QTest::newRow("damaged") << QByteArray("none") << 0600 << QByteArray();
    }
    void linkedSerialIsOnlyRead() {
        QFETCH(QByteArray, content);
        QFETCH(int, mode);
        QFETCH(QByteArray, serial);
        QTemporaryDir dir;
        // Opens the folder to the group (0750) so that the check for 0700 below can see a change.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner | QFile::ReadGroup |
                                                      QFile::ExeGroup));
        const QByteArray file = QFile::encodeName(dir.filePath(kSerialFileName));
        if (!content.isNull()) {
            QFile f(QString::fromLocal8Bit(file));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
            f.close();
            // Sets the mode explicitly, because the mode of a newly created file depends on the
            // umask of the test run.
            QCOMPARE(::chmod(file.constData(), mode_t(mode)), 0);
        }
        QCOMPARE(readKeptSerial(dir.path()).serial, serial);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(dir.path()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0700));  // the folder is made private as well
        // Reading must not have created the file. The checks that follow need one, so this row
        // ends here.
        if (content.isNull()) {
            QVERIFY(!QFile::exists(QString::fromLocal8Bit(file)));
            return;
        }
        QCOMPARE(::stat(file.constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        // Tightening the modes must not alter the content: a second read gives the same result,
        // also for the damaged file, which stays unreadable as a serial.
        QCOMPARE(readKeptSerial(dir.path()).serial, serial);
    }

    // A link in the place of the serial file is not followed: its target is never read as the
    // serial, and a fresh private file takes its place when linking.
    void serialLinkNotFollowed() {
        QTemporaryDir dir;
        const QString target = dir.filePath("planted");
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The target holds a well-formed serial, so the empty result below can come from the link
        // alone and not from bad content.
        f.write("00ABCDEF\n");
        f.close();
        QVERIFY(QFile::link(target, dir.filePath(kSerialFileName)));
        QCOMPARE(readKeptSerial(dir.path()).serial, QByteArray());
        const QByteArray made = keepSerial(dir.path()).serial;
        QVERIFY(!made.isEmpty());
        QVERIFY(!QFileInfo(dir.filePath(kSerialFileName)).isSymLink());
        QCOMPARE(readKeptSerial(dir.path()).serial, made);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestMachineDescription)
#include "test_machine_description.moc"
