#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "trelvan/service/machine_description.h"

using namespace machine;

class TestMachineDescription : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void serial_data() {
        QTest::addColumn<qint64>("serial");  // -1: unreadable
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("leading zeros") << qint64(11259375) << QByteArray("00ABCDEF");
        QTest::newRow("largest") << qint64(0xFFFFFFFF) << QByteArray("FFFFFFFF");
        QTest::newRow("unreadable") << qint64(-1) << QByteArray("none");
    }
    void serial() {
        QFETCH(qint64, serial);
        QFETCH(QByteArray, text);
        QCOMPARE(
            formatVolumeSerial(serial < 0 ? std::nullopt : std::optional<quint32>(quint32(serial))),
            text);
    }

    void memorySaturates() {
        QCOMPARE(formatMemory(2147483648ULL), QByteArray("2147483648"));
        QCOMPARE(formatMemory(32ULL << 30), QByteArray("4294967295"));
    }

    void exampleMachine() {
        OsVersion v{"Windows", 2, 6, 1, 7601, 148};
        const QByteArray os = formatOs("Windows", v);
        QCOMPARE(os, QByteArray("Windows:2.6.1.7601.148:"));
        QCOMPARE(formatOs("Windows", std::nullopt), QByteArray("Windows:"));
        QCOMPARE(machineDescription("PC01", os, formatMemory(2147483648ULL),
                                    formatVolumeSerial(0x0A1B2C3D)),
                 QByteArray("PC01Windows:2.6.1.7601.148:21474836480A1B2C3D"));
        QCOMPARE(diskSuffix(21474836480ULL), QByteArray(":21474836480"));
    }

    void osRelease_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("os");
        QTest::newRow("debian")
            << QByteArray(
                   "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\nVERSION_ID=\"12\"\n")
            << QByteArray("debian:2.12.0.0.148:");
        QTest::newRow("three numbers")
            << QByteArray("ID=alpine\nVERSION_ID=3.18.4\n") << QByteArray("alpine:2.3.18.4.148:");
        QTest::newRow("no version (rolling)") << QByteArray("ID=arch\n") << QByteArray("arch:");
        QTest::newRow("snapshot date (rolling)")
            << QByteArray(
                   "NAME=\"openSUSE "
                   "Tumbleweed\"\nID=\"opensuse-tumbleweed\"\nVERSION_ID=\"20241211\"\n")
            << QByteArray("opensuse-tumbleweed:");
        QTest::newRow("dotted date")
            << QByteArray("ID=gentoo-like\nVERSION_ID=2024.12.11\n") << QByteArray("gentoo-like:");
        QTest::newRow("year and quarter (rolling)")
            << QByteArray("ID=kali\nVERSION_ID=\"2024.4\"\n") << QByteArray("kali:");
        QTest::newRow("year-like release number stays")
            << QByteArray("ID=ubuntu\nVERSION_ID=\"24.04\"\n")
            << QByteArray("ubuntu:2.24.4.0.148:");
    }
    void osRelease() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, os);
        const auto v = parseOsRelease(text);
        QCOMPARE(formatOs(v ? v->system : QByteArray(os).left(os.indexOf(':')), v), os);
    }

    // The device proof depends on these texts being the same on every run.
    void thisMachineIsStable() {
        QTemporaryDir identity;
        const QByteArray id = deviceId(identity.path());
        QVERIFY2(QRegularExpression("^[0-9A-F]{8}$").match(QString::fromLatin1(id)).hasMatch(), id);
        QCOMPARE(deviceId(identity.path()), id);
        QCOMPARE(machineId(identity.path()), machineId(identity.path()));
        QCOMPARE(machineId(identity.path()), _getCN() + _getOS() + _getMemS() + id);
        QCOMPARE(getDiskSuffix(_getFirstDrive()), getDiskSuffix(_getFirstDrive()));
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
        QCOMPARE(f.readAll(), a + '\n');
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        QCOMPARE(_getVolumeS(first.path()), a);
    }

    void damagedOrMissingSerial_data() {
        QTest::addColumn<QByteArray>("content");  // null: a folder that cannot hold the file
        QTest::addColumn<bool>("replaced");
        QTest::newRow("kept with a line end") << QByteArray("00ABCDEF\r\n") << false;
        QTest::newRow("lower case") << QByteArray("00abcdef") << true;
        QTest::newRow("too short") << QByteArray("ABCDEF") << true;
        QTest::newRow("empty") << QByteArray("") << true;
        QTest::newRow("no folder") << QByteArray() << true;
    }
    void damagedOrMissingSerial() {
        QFETCH(QByteArray, content);
        QFETCH(bool, replaced);
        QTemporaryDir dir;
        QString identity = dir.path();
        if (content.isNull()) {
            identity = dir.filePath("missing/folder");
            QCOMPARE(_getVolumeS(identity), QByteArray("none"));
            return;
        }
        QFile f(dir.filePath(kSerialFileName));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        const QByteArray serial = _getVolumeS(identity);
        QVERIFY2(QRegularExpression("^[0-9A-F]{8}$").match(QString::fromLatin1(serial)).hasMatch(),
                 serial);
        if (!replaced) QCOMPARE(serial, QByteArray("00ABCDEF"));
        QCOMPARE(_getVolumeS(identity), serial);
        QCOMPARE(QDir(identity).entryList(QDir::Files),
                 QStringList{kSerialFileName});  // no leftovers
    }
};

QTEST_GUILESS_MAIN(TestMachineDescription)
#include "test_machine_description.moc"
