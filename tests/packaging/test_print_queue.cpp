// The Velmora printer on a real print system: the package is installed, cupsd runs with the
// "Velmora" queue the package set up, and an ordinary user's trelvan (the installed program)
// runs linked to a velmora-devserver. What that user prints arrives at the service as a PDF named
// after the document's title, in the folder the user chose, and the pool folder is empty
// afterwards; what is printed while trelvan is closed arrives when it starts; a second user
// cannot print into the first one's account.
//
// Started by test_package.sh (as root, after "apt-get install"), which names the two users in
// VELMORA_PRINT_USER and VELMORA_PRINT_OTHER_USER; both exist and have a home folder.

#include <pwd.h>

#include <QDirIterator>
#include <QElapsedTimer>

#include "../trelvan/service_fixture.h"

namespace {
int run(const QString& program, const QStringList& args, QString* output = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000)) return -1;
    if (output) *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// A local user of the machine, and what a desktop session gives that user.
struct PrintUser {
    QString name, home, uid, owner;
    QString pool() const { return home + "/.config/Velmora/Trelvan/pool"; }
    QString runtime() const { return "/run/user/" + uid; }
    QStringList pdfs() const {
        return QDir(pool()).entryList({"*.pdf"}, QDir::Files | QDir::Hidden, QDir::Name);
    }
    // A program of this user with a clean environment, as a process of the user's desktop
    // would be (no display: the tests run where there is none).
    QStringList as(const QStringList& command) const {
        return QStringList{"-u",
                           name,
                           "--",
                           "env",
                           "-i",
                           "HOME=" + home,
                           "XDG_RUNTIME_DIR=" + runtime(),
                           "PATH=/usr/bin:/bin",
                           "LANG=es_ES.UTF-8",
                           "QT_QPA_PLATFORM=offscreen"} +
               command;
    }
    int runAs(const QStringList& command, QString* output = nullptr) const {
        return run("runuser", as(command), output);
    }
    // A text document of this user, to print.
    QString document(const QString& fileName) const {
        const QString path = home + "/" + fileName;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return {};
        f.write("Estimado cliente:\nle enviamos la factura de noviembre.\n");
        f.close();
        run("chown", {owner, path});
        return path;
    }
};

std::optional<PrintUser> printUser(const char* variable) {
    const QString name = qEnvironmentVariable(variable);
    if (name.isEmpty()) return std::nullopt;
    const passwd* pw = getpwnam(name.toLocal8Bit().constData());
    if (!pw) return std::nullopt;
    return PrintUser{name, QString::fromLocal8Bit(pw->pw_dir), QString::number(pw->pw_uid),
                     name + ":" + QString::number(pw->pw_gid)};
}

// Waits until the print system has finished every job of the queue.
bool jobsDone() {
    return QTest::qWaitFor(
        [] {
            QString out;
            return run("lpstat", {"-W", "not-completed", "-o", "Velmora"}, &out) == 0 &&
                   out.trimmed().isEmpty();
        },
        120000);
}
}  // namespace

class TestPrintQueue : public QObject {
    Q_OBJECT
    std::unique_ptr<ServiceFixture> fx_;
    std::optional<PrintUser> user_, other_;
    QString folder_;
    std::unique_ptr<QProcess> trelvan_;

    // The names of the account's files in the chosen folder.
    QStringList uploadedNames() const {
        QStringList names;
        for (const QString& row : fx_->files()) {
            const QStringList f = row.split('\t');
            if (f.size() == 4 && f[0] == folder_) names << f[1];
        }
        names.sort();
        return names;
    }
    bool waitUploaded(const QStringList& names) {
        const bool arrived = QTest::qWaitFor(
            [&] {
                const QStringList got = uploadedNames();
                return std::all_of(names.cbegin(), names.cend(), [&](const QString& n) {
                    return got.count(n) >= names.count(n);
                });
            },
            120000);
        if (!arrived) {
            QString log;
            run("sh",
                {"-c", "tail -n 30 /var/log/cups/cups-pdf-Velmora_log /var/log/cups/error_log"},
                &log);
            qWarning().noquote() << "wanted:" << names << "service files:" << uploadedNames()
                                 << "\npool:" << user_->pdfs() << "\nprint logs:\n"
                                 << log;
        }
        return arrived;
    }
    void startTrelvan() {
        trelvan_ = std::make_unique<QProcess>();
        trelvan_->setProcessChannelMode(QProcess::ForwardedChannels);
        trelvan_->start("runuser", user_->as({"/usr/bin/trelvan"}));
        QVERIFY(trelvan_->waitForStarted());
    }
    void closeTrelvan() {
        if (!trelvan_) return;
        user_->runAs({"/usr/bin/trelvan", "QQQ"});
        if (!trelvan_->waitForFinished(20000)) trelvan_->kill();
        trelvan_.reset();
    }
    int print(const PrintUser& u, const QString& title, const QStringList& extra = {},
              QString* output = nullptr) {
        return u.runAs(QStringList{"lp", "-d", "Velmora", "-t", title} + extra +
                           QStringList{u.document("carta.txt")},
                       output);
    }

private Q_SLOTS:
    void initTestCase() {
        user_ = printUser("VELMORA_PRINT_USER");
        other_ = printUser("VELMORA_PRINT_OTHER_USER");
        if (!user_ || !other_)
            QSKIP(
                "started by test_package.sh with VELMORA_PRINT_USER and VELMORA_PRINT_OTHER_USER");

        // The service, and the user's trelvan linked to it with a chosen folder.
        fx_ = std::make_unique<ServiceFixture>();
        folder_ = fx_->server.admin({"add-folder", ServiceFixture::kEmail, "Impresiones"})
                      .output.trimmed();
        QVERIFY(!folder_.isEmpty());
        fx_->writeConfig(fx_->config());
        fx_->create();
        fx_->acceptPreferences(ServiceFixture::kEmail, ServiceFixture::kPassword, true);
        QVERIFY(fx_->waitConnected());
        QAction* chosen = nullptr;
        for (QAction* a : openMenu(trvwUi(fx_->w()).popFolders))
            if (a->text() == "Impresiones") chosen = a;
        QVERIFY(chosen);
        chosen->trigger();
        QCOMPARE(trvwState(fx_->w()).lf, folder_);
        fx_->w()->_closeAllApp();
        fx_->windows.reset();
        const QString data = user_->home + "/.local/share";
        QVERIFY(QDir().mkpath(data));
        QCOMPARE(run("cp", {"-a", fx_->configDir(), data + "/"}), 0);
        QCOMPARE(run("chown", {"-R", user_->owner, user_->home + "/.local"}), 0);

        // The runtime folder a desktop session gives the user.
        QVERIFY(QDir().mkpath(user_->runtime()));
        QCOMPARE(run("chown", {user_->owner, user_->runtime()}), 0);
        QVERIFY(QFile::setPermissions(user_->runtime(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        for (const QString& name : user_->pdfs()) QFile::remove(user_->pool() + "/" + name);
    }
    void cleanup() { closeTrelvan(); }

    // The uploaded name is the title the print dialog sent.
    void printedDocumentIsUploadedUnderItsTitle() {
        startTrelvan();
        QString output;
        QCOMPARE(print(*user_, "Carta", {}, &output), 0);
        qInfo().noquote() << "lp:" << output.trimmed();
        QVERIFY2(waitUploaded({"Carta.pdf"}), "the printed document did not arrive at the service");
        QVERIFY2(QTest::qWaitFor([&] { return user_->pdfs().isEmpty(); }, 30000),
                 qPrintable("pool folder not emptied: " + user_->pdfs().join(", ")));
        // A real PDF of the text: the service stores what trelvan sent.
        for (const QString& row : fx_->files()) {
            const QStringList f = row.split('\t');
            if (f.size() == 4 && f[1] == "Carta.pdf")
                QVERIFY2(f[2].toLongLong() > 500, qPrintable(f[2]));
        }
    }

    // A job sent under the first user's name by the second one is refused, whether through lp or
    // as a raw IPP request: nothing of it reaches the first user's pool folder or account.
    void anotherUserCannotPrintIntoTheAccount() {
        startTrelvan();
        QString output;
        QVERIFY2(print(*other_, "Ajeno lp", {"-U", user_->name}, &output) != 0,
                 qPrintable("lp -U was accepted: " + output));
        qInfo().noquote() << "lp -U" << user_->name << "as" << other_->name << ":"
                          << output.trimmed();
        const QString raw = QStringLiteral(VELMORA_SOURCE_DIR) + "/tests/packaging/ipp_print_as.py";
        const int rawStatus = other_->runAs(
            {"python3", raw, "Velmora", user_->name, "Ajeno IPP", other_->document("carta.txt")},
            &output);
        qInfo().noquote() << "raw IPP as" << user_->name << ":" << output.trimmed();
        QCOMPARE(rawStatus, 1);  // refused (2: the print system was not reached)
        // The user's own print after both: the queue takes jobs in order, so once it has arrived
        // any job accepted before it would have arrived too.
        QCOMPARE(print(*user_, "Control"), 0);
        QVERIFY(waitUploaded({"Control.pdf"}));
        QVERIFY(jobsDone());
        const QStringList names = uploadedNames();
        QVERIFY2(names.filter("Ajeno").isEmpty(), qPrintable(names.join(", ")));
        QVERIFY2(QTest::qWaitFor([&] { return user_->pdfs().isEmpty(); }, 30000),
                 qPrintable(user_->pdfs().join(", ")));
    }

    // Printed twice under one title while trelvan is closed: both PDFs wait in the pool under
    // names of their own, and both arrive once trelvan starts and connects.
    void printedWhileClosedArrivesAtStart() {
        QCOMPARE(print(*user_, "Informe"), 0);
        QCOMPARE(print(*user_, "Informe"), 0);
        QVERIFY(jobsDone());
        QCOMPARE(user_->pdfs(), (QStringList{"Informe (2).pdf", "Informe.pdf"}));
        startTrelvan();
        QVERIFY(waitUploaded({"Informe.pdf", "Informe (2).pdf"}));
        QVERIFY2(QTest::qWaitFor([&] { return user_->pdfs().isEmpty(); }, 30000),
                 qPrintable("pool folder not emptied: " + user_->pdfs().join(", ")));
    }
};

QTEST_MAIN(TestPrintQueue)
#include "test_print_queue.moc"
