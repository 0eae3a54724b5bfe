// The Velmora printer on a real print system: the package is installed, cupsd runs with the
// "Velmora" queue the package set up, and an ordinary user's trelvan (the installed program)
// runs linked to a velmora-devserver. A text file printed by that user with "lp -d Velmora"
// must arrive at the service as a PDF in the folder the user chose, and the user's pool folder
// must be empty afterwards.
//
// Started by test_package.sh (as root, after "apt-get install"), which names the user in
// VELMORA_PRINT_USER; the user exists and has a home folder.

#include <pwd.h>

#include <QDirIterator>
#include <QElapsedTimer>

#include "../trelvan/service_fixture.h"

namespace {
// Runs a program as the print user with a clean environment, as a process of that user's
// desktop would be (no display: the tests run where there is none).
QStringList asUser(const QString& user, const QString& home, const QString& runtime,
                   const QStringList& command) {
    return QStringList{"-u",
                       user,
                       "--",
                       "env",
                       "-i",
                       "HOME=" + home,
                       "XDG_RUNTIME_DIR=" + runtime,
                       "PATH=/usr/bin:/bin",
                       "LANG=es_ES.UTF-8",
                       "QT_QPA_PLATFORM=offscreen"} +
           command;
}
int run(const QString& program, const QStringList& args, QString* output = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000)) return -1;
    if (output) *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}
QStringList poolFiles(const QString& pool) {
    return QDir(pool).entryList(QDir::Files | QDir::Hidden);
}
}  // namespace

class TestPrintQueue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void printedDocumentIsUploaded() {
        const QString user = qEnvironmentVariable("VELMORA_PRINT_USER");
        if (user.isEmpty()) QSKIP("started by test_package.sh with VELMORA_PRINT_USER");
        const passwd* pw = getpwnam(user.toLocal8Bit().constData());
        QVERIFY2(pw, qPrintable("no user " + user));
        const QString home = QString::fromLocal8Bit(pw->pw_dir);
        const QString uid = QString::number(pw->pw_uid);
        const QString owner = user + ":" + QString::number(pw->pw_gid);

        // The service, and this user's trelvan linked to it with a chosen folder.
        ServiceFixture fx;
        const QString folder =
            fx.server.admin({"add-folder", ServiceFixture::kEmail, "Impresiones"}).output.trimmed();
        QVERIFY(!folder.isEmpty());
        fx.writeConfig(fx.config());
        fx.create();
        fx.acceptPreferences(ServiceFixture::kEmail, ServiceFixture::kPassword, true);
        QVERIFY(fx.waitConnected());
        QAction* chosen = nullptr;
        for (QAction* a : openMenu(trvwUi(fx.w()).popFolders))
            if (a->text() == "Impresiones") chosen = a;
        QVERIFY(chosen);
        chosen->trigger();
        QCOMPARE(trvwState(fx.w()).lf, folder);
        fx.w()->_closeAllApp();
        fx.windows.reset();
        const QString data = home + "/.local/share";
        QVERIFY(QDir().mkpath(data));
        QCOMPARE(run("cp", {"-a", fx.configDir(), data + "/"}), 0);
        QCOMPARE(run("chown", {"-R", owner, home + "/.local"}), 0);

        // The runtime folder a desktop session gives the user.
        const QString runtime = "/run/user/" + uid;
        QVERIFY(QDir().mkpath(runtime));
        QCOMPARE(run("chown", {owner, runtime}), 0);
        QVERIFY(
            QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        const QString pool = home + "/.config/Velmora/Trelvan/pool";
        for (const QString& name : poolFiles(pool))
            QFile::remove(pool + "/" + name);  // earlier runs
        QProcess trelvan;
        trelvan.setProcessChannelMode(QProcess::ForwardedChannels);
        trelvan.start("runuser", asUser(user, home, runtime, {"/usr/bin/trelvan"}));
        QVERIFY(trelvan.waitForStarted());
        auto closeTrelvan = qScopeGuard([&] {
            run("runuser", asUser(user, home, runtime, {"/usr/bin/trelvan", "QQQ"}));
            if (!trelvan.waitForFinished(20000)) trelvan.kill();
        });

        // A text file printed by the user to the Velmora queue.
        const QString document = home + "/carta.txt";
        {
            QFile f(document);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("Estimado cliente:\nle enviamos la factura de noviembre.\n");
        }
        QCOMPARE(run("chown", {owner, document}), 0);
        QString output;
        QCOMPARE(run("runuser", {"-u", user, "--", "lp", "-d", "Velmora", "-t", "Carta", document},
                     &output),
                 0);
        qInfo().noquote() << "lp:" << output.trimmed();

        // It arrives as a PDF in the chosen folder.
        QStringList rows;
        const bool arrived = QTest::qWaitFor(
            [&] {
                rows = fx.files();
                return std::any_of(rows.cbegin(), rows.cend(), [&](const QString& row) {
                    const QStringList f = row.split('\t');
                    return f.size() == 4 && f[0] == folder && f[1].endsWith(".pdf");
                });
            },
            120000);
        if (!arrived) {
            QString log;
            run("sh",
                {"-c", "tail -n 30 /var/log/cups/cups-pdf-Velmora_log /var/log/cups/error_log"},
                &log);
            qWarning().noquote() << "service files:" << rows << "\npool:" << poolFiles(pool)
                                 << "\nprint logs:\n"
                                 << log;
        }
        QVERIFY2(arrived, "the printed document did not arrive at the service");
        QVERIFY2(QTest::qWaitFor([&] { return poolFiles(pool).isEmpty(); }, 30000),
                 qPrintable("pool folder not emptied: " + poolFiles(pool).join(", ")));
        // A real PDF of the text: the service stores what trelvan sent.
        const QStringList f = rows.filter(".pdf").first().split('\t');
        QVERIFY2(f[2].toLongLong() > 500, qPrintable(f[2]));
    }
};

QTEST_MAIN(TestPrintQueue)
#include "test_print_queue.moc"
