#include "trelvan/service/machine_description.h"

#include <QRegularExpression>
#include <QTest>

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
        QCOMPARE(formatVolumeSerial(serial < 0 ? std::nullopt : std::optional<quint32>(quint32(serial))),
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
        QTest::newRow("debian") << QByteArray("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\nVERSION_ID=\"12\"\n")
                                << QByteArray("debian:2.12.0.0.148:");
        QTest::newRow("three numbers") << QByteArray("ID=alpine\nVERSION_ID=3.18.4\n")
                                       << QByteArray("alpine:2.3.18.4.148:");
        QTest::newRow("no version (rolling)") << QByteArray("ID=arch\n") << QByteArray("arch:");
    }
    void osRelease() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, os);
        const auto v = parseOsRelease(text);
        QCOMPARE(formatOs(v ? v->system : QByteArray(os).left(os.indexOf(':')), v), os);
    }

    // The device proof depends on these texts being the same on every run.
    void thisMachineIsStable() {
        const QByteArray id = deviceId();
        QVERIFY2(QRegularExpression("^[0-9A-F]{8}$").match(QString::fromLatin1(id)).hasMatch(), id);
        QCOMPARE(machineId(), machineId());
        QCOMPARE(machineId(), _getCN() + _getOS() + _getMemS() + id);
        QVERIFY(machineId().endsWith(id));
        QCOMPARE(getDiskSuffix(_getFirstDrive()), getDiskSuffix(_getFirstDrive()));
        QVERIFY(QRegularExpression("^:[1-9][0-9]*$")
                    .match(QString::fromLatin1(getDiskSuffix(_getFirstDrive())))
                    .hasMatch());
        QVERIFY(_getMemS().toULongLong() > 0);
    }
};

QTEST_GUILESS_MAIN(TestMachineDescription)
#include "test_machine_description.moc"
