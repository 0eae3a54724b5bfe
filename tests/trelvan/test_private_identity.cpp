// No private serial, no link: a data folder on a full or read-only file system refuses linking
// with the reason and sends nothing to the service; a linked computer whose serial file is gone
// asks to be linked again and opens no device session.
#include <sys/mount.h>
#include <unistd.h>

#include <QProcess>

#include "i18n/catalogue.h"
#include "service_fixture.h"
#include "trelvan/main_texts.h"
#include "trelvan/service/machine_description.h"

namespace {

// A small tmpfs mounted on a folder for the life of the object.
class SmallTmpfs {
public:
    explicit SmallTmpfs(const QString& dir) : dir_(QFile::encodeName(dir)) {
        mounted_ = ::geteuid() == 0 &&
                   ::mount("tmpfs", dir_.constData(), "tmpfs", 0, "size=64k,mode=0700") == 0;
    }
    ~SmallTmpfs() {
        if (mounted_) ::umount2(dir_.constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    // Fills the file system to its last byte.
    void fill() const {
        QFile filler(QFile::decodeName(dir_) + "/filler");
        if (!filler.open(QIODevice::WriteOnly)) return;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        QFile bytes(QFile::decodeName(dir_) + "/filler2");
        if (!bytes.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return;
        while (bytes.write("x", 1) == 1) {
        }
    }
    bool makeReadOnly() const {
        return ::mount(nullptr, dir_.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    QByteArray dir_;
    bool mounted_ = false;
};

}  // namespace

class TestPrivateIdentity : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void linkingWithoutAPlaceForTheSerial_data() {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("cause");
        QTest::newRow("full") << false << i18n::tr(frmtest::causa_disco_lleno);
        QTest::newRow("read-only") << true << i18n::tr(frmtest::causa_solo_lectura);
    }
    void linkingWithoutAPlaceForTheSerial() {
        QFETCH(bool, readOnly);
        QFETCH(QString, cause);
        ServiceFixture fx;
        QDir().mkpath(fx.configDir());
        SmallTmpfs disk(fx.configDir());
        if (!disk.mounted()) QSKIP("needs root to mount a small tmpfs");
        fx.writeConfig(fx.config());
        if (readOnly)
            QVERIFY(disk.makeReadOnly());
        else
            disk.fill();
        fx.create();
        fx.prompter.clear();
        const QByteArray logBefore = fx.server.standardError();
        fx.acceptPreferences(ServiceFixture::kEmail, ServiceFixture::kPassword, true);
        QVERIFY(fx.waitIdle());
        QTest::qWait(200);  // a request, if any had been sent, reaches the service's log

        const QString expected =
            i18n::tr(frmtest::identificador_privado_no_guardado)
                .arg(fx.configDir() + QLatin1String(machine::kSerialFileName), cause);
        QVERIFY2(fx.messages().contains(expected), qPrintable(fx.messages().join('|')));
        QVERIFY(fx.log().contains(expected));
        // Nothing reached the service: no registration, no session, no identity.
        const QByteArray sent = fx.server.standardError().mid(logBefore.size());
        QVERIFY2(!sent.contains("GQ2.ashx"), sent.constData());
        QVERIFY(!trvwState(fx.w()).sessionOpen);
        QVERIFY(!trvwState(fx.w()).deviceLinked);
        QCOMPARE(trvwState(fx.w()).deviceId, QString("0"));
        QVERIFY(!QFile::exists(fx.configDir() + QLatin1String(machine::kSerialFileName)));
    }

    // Linked, then the serial file disappears: the next start asks to link again, sends
    // nothing, and a new link (with a new private serial) works.
    void lostSerialAsksToLinkAgain() {
        ServiceFixture fx;
        fx.writeConfig(fx.config());
        fx.create();
        fx.acceptPreferences(ServiceFixture::kEmail, ServiceFixture::kPassword, true);
        QVERIFY(fx.waitConnected());
        const QString serialFile = fx.configDir() + QLatin1String(machine::kSerialFileName);
        QVERIFY(QFile::exists(serialFile));
        fx.w()->_closeAllApp();
        fx.windows.reset();
        QVERIFY(QFile::remove(serialFile));

        fx.prompter.clear();
        const QByteArray logBefore = fx.server.standardError();
        fx.create();
        QVERIFY(fx.waitIdle());
        QTest::qWait(200);
        QCOMPARE(fx.messages(), QStringList{i18n::tr(frmtest::vinculo_perdido).arg(serialFile)});
        QVERIFY(!fx.server.standardError().mid(logBefore.size()).contains("GQ2.ashx"));
        QVERIFY(!QFile::exists(serialFile));  // no new value passes for the old device
        QVERIFY(fx.readConfig().contains("\r\nt=0\r\n"));
        QVERIFY(!trvwState(fx.w()).deviceLinked);

        fx.prompter.clear();
        fx.acceptPreferences(ServiceFixture::kEmail, ServiceFixture::kPassword, true);
        QVERIFY(fx.waitConnected());
        QVERIFY(QFile::exists(serialFile));
        QVERIFY(fx.messages().isEmpty());
    }
};

QTEST_MAIN(TestPrivateIdentity)
#include "test_private_identity.moc"
