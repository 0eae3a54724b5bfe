// PDFs that reach the printer's pool folder without a hand-over: those found at the start are
// queued once connected, oldest first, and named to the user; one that arrives while trelvan
// runs is picked up by the folder's watcher, a young one once it has settled.
#include <QtTest>

#include "service_fixture.h"

namespace {
void writePdf(const QString& path, const QByteArray& data, int ageSeconds) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
    QVERIFY(f.flush());  // a write left in the buffer would set the time again at close
    if (ageSeconds > 0)
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds),
                              QFileDevice::FileModificationTime));
}
QStringList uploadedNames(const ServiceFixture& fx) {
    QStringList names;
    for (const QString& line : fx.files()) names << line.split('\t').value(1);
    return names;
}
// The files named in the activity log's queue lines, in their order.
QStringList queuedInLog(const QString& log) {
    QStringList names;
    for (const QString& line : log.split(u'\n'))
        if (line.startsWith("Q>") && line.contains("/pool/"))
            names << line.section("/pool/", 1).section(" [", 0, 0);
    return names;
}
const QString kPickedUp = "Se suben los documentos impresos mientras Trelvan estaba cerrado: ";
}  // namespace

class TestPoolPickup : public QObject {
    Q_OBJECT
    QString pool_;

    void connect(ServiceFixture& fx) {
        fx.writeConfig(fx.config());
        fx.create();
        fx.acceptPreferences(ServiceFixture::kEmail, ServiceFixture::kPassword, true);
        QVERIFY(fx.waitConnected());
    }

private Q_SLOTS:
    void cleanup() { qunsetenv("APPDATA"); }

    void foundAtStartAreQueuedOldestFirst() {
        ServiceFixture fx;
        qputenv("APPDATA", fx.home.filePath("appdata").toUtf8());
        const QString pool = fx.home.filePath("appdata/Velmora/Trelvan/pool/");
        writePdf(pool + "Informe.pdf", "%PDF-1.7 informe", 3600);
        writePdf(pool + "Carta.pdf", "%PDF-1.7 carta", 60);
        writePdf(pool + "notas.txt", "no es un PDF", 3600);
        connect(fx);
        QVERIFY(QTest::qWaitFor([&] { return uploadedNames(fx).size() == 2; }, 30000));
        QVERIFY2(fx.waitIdle(), qPrintable(fx.log() + fx.messages().join("\n")));
        QCOMPARE(queuedInLog(fx.log()), (QStringList{"Informe.pdf", "Carta.pdf"}));
        QVERIFY2(fx.log().contains(kPickedUp + "Informe.pdf, Carta.pdf"), qPrintable(fx.log()));
        // Uploaded once each, then gone from the pool; what is no PDF stays.
        QCOMPARE(QDir(pool).entryList(QDir::Files), QStringList{"notas.txt"});
        QCOMPARE(uploadedNames(fx).size(), 2);
    }

    void arrivingWhileConnectedArePickedUp() {
        ServiceFixture fx;
        qputenv("APPDATA", fx.home.filePath("appdata").toUtf8());
        const QString pool = fx.home.filePath("appdata/Velmora/Trelvan/pool/");
        QVERIFY(QDir().mkpath(fx.home.filePath("appdata")));
        connect(fx);  // no pool folder yet: the watcher waits for it above
        writePdf(pool + "Tarde.pdf", "%PDF-1.7 tarde", 60);
        QVERIFY2(QTest::qWaitFor([&] { return uploadedNames(fx).contains("Tarde.pdf"); }, 30000),
                 qPrintable(fx.log()));
        // A PDF just written may still be on its way: it is taken once it has settled (the
        // folder does not change again, the window looks once more by itself).
        writePdf(pool + "Nuevo.pdf", "%PDF-1.7 nuevo", 0);
        QVERIFY2(QTest::qWaitFor([&] { return uploadedNames(fx).contains("Nuevo.pdf"); }, 30000),
                 qPrintable(fx.log()));
        QVERIFY(fx.waitIdle());
        QCOMPARE(uploadedNames(fx).size(), 2);
        QVERIFY(QDir(pool).entryList(QDir::Files).isEmpty());
        QVERIFY(!fx.log().contains(kPickedUp));  // named only at the start
    }
};

QTEST_MAIN(TestPoolPickup)
#include "test_pool_pickup.moc"
