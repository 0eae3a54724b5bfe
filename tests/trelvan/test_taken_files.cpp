// The file taken in is the file sent, whole, and only the pool file uploaded is deleted: a real
// main window against the reference service, a second local user where the attack needs one.
//   - a file rewritten in place (same size) while its transfer is held fails, is named, and is
//     sent whole when offered again;
//   - a queued file replaced by another user's link to a private file, and a link another user
//     planted in a dropped folder, upload nothing of that file; the queue goes on;
//   - a document uploaded before a printed PDF of the same name leaves the pool file alone.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QStandardPaths>

#include "i18n/catalogue.h"
#include "platform/paths.h"
#include "service_fixture.h"
#include "trelvan/main_texts.h"

namespace {

QByteArray content(qint64 n, char seed) {
    QByteArray data(n, Qt::Uninitialized);
    for (qint64 i = 0; i < n; ++i) data[i] = char(seed + (i * 7 + i / 4096) % 61);
    return data;
}

void writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(data), data.size());
}

// The second local user of the attacks, made once (the tests that need it run as root).
constexpr char kOtherUser[] = "velmora-other";

bool otherUserReady() {
    if (::geteuid() != 0 || QStandardPaths::findExecutable("runuser").isEmpty()) return false;
    if (!::getpwnam(kOtherUser) &&
        QProcess::execute("useradd", {"-M", "-U", "-s", "/usr/sbin/nologin", kOtherUser}) != 0)
        return false;
    return ::getpwnam(kOtherUser) != nullptr;
}

// Runs a command as the other user; true when it succeeded.
bool asOtherUser(const QStringList& command) {
    return QProcess::execute("runuser", QStringList{"-u", kOtherUser, "--"} + command) == 0;
}

// A folder both users may write in: its group is the other user's, mode 0770, inside a folder
// everyone may pass through.
QString sharedFolder(const QTemporaryDir& base) {
    const QString shared = base.path() + "/shared";
    QDir().mkpath(shared);
    ::chmod(QFile::encodeName(base.path()).constData(), 0755);
    const group* g = ::getgrnam(kOtherUser);
    if (!g || ::chown(QFile::encodeName(shared).constData(), 0, g->gr_gid) != 0 ||
        ::chmod(QFile::encodeName(shared).constData(), 02770) != 0)
        return {};
    return shared;
}

}  // namespace

class TestTakenFiles : public QObject {
    Q_OBJECT

    // A linked, connected main window.
    void connect(ServiceFixture& fx) {
        fx.writeConfig(fx.config());
        fx.create();
        fx.acceptPreferences(ServiceFixture::kEmail, ServiceFixture::kPassword, true);
        QVERIFY(fx.waitConnected());
        fx.prompter.clear();
    }

    // name -> SHA-256 of the files the service stored.
    static QMultiHash<QString, QString> stored(const ServiceFixture& fx) {
        QMultiHash<QString, QString> out;
        for (const QString& line : fx.files()) {
            const QStringList cols = line.split('\t');
            out.insert(cols.value(1), cols.value(3));
        }
        return out;
    }

    static bool waitHeld(ServiceFixture& fx) {
        return QTest::qWaitFor(
                   [&] { return fx.server.standardError().contains("held POST /es/up4.ashx"); },
                   20000) &&
               QTest::qWaitFor(
                   [&] {
                       return trvwWorkers(fx.w()).uploadWorker &&
                              !trvwWorkers(fx.w()).commandWorker;
                   },
                   20000);
    }

private Q_SLOTS:
    void init() { TTrvW::setTrayAvailableOverride(true); }
    void cleanup() { TTrvW::setTrayAvailableOverride(std::nullopt); }

    // The file is opened when its transfer starts; the service holds the transfer before its
    // body is invited, and the file is rewritten meanwhile with other bytes of the same size.
    // The transfer is broken off before its end (nothing torn is stored), the message names the
    // file, and the retry offered sends the new contents whole.
    void sameSizeRewriteDuringTheTransfer() {
        ServiceFixture fx;
        connect(fx);
        // Larger than what the connection's buffers take in while the service holds it.
        const qint64 size = 24 * 1024 * 1024;
        const QByteArray before = content(size, 'a'), after = content(size, 'A');
        const QString path = fx.home.filePath("docs/escaneo.bin");
        writeFile(path, before);
        // Written long ago: the rewrite surely gives it another modification time.
        const QByteArray native = QFile::encodeName(path);
        struct timespec old[2] = {{1700000000, 0}, {1700000000, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, native.constData(), old, 0), 0);

        QVERIFY(fx.server.setFault({{"path", "/es/up4.ashx"}, {"mode", "hold"}, {"ms", 60000}}));
        fx.w()->FormDropFiles({path});
        QVERIFY(waitHeld(fx));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));  // in place: same inode, same size
            QCOMPARE(f.write(after), size);
        }
        QVERIFY(fx.server.clearFaults());
        QVERIFY(fx.waitIdle(120000));

        const QMultiHash<QString, QString> files = stored(fx);
        QCOMPARE(files.size(), 1);
        QCOMPARE(files.value("escaneo.bin"), ServiceFixture::sha256(after));
        const QString named = i18n::tr(frmtest::archivo_cambiado_al_subirlo).arg(path);
        QVERIFY2(fx.messages().value(0).contains(named), qPrintable(fx.messages().join('|')));
        // Offered again (the question's default, yes), and then sent.
        const QString question = fx.messages().value(1);
        QVERIFY2(question.startsWith(i18n::tr(frmtest::desea_volver_a_intentar_subir_el_archivo)),
                 qPrintable(question));
        QVERIFY2(question.contains("escaneo.bin") && question.contains(named),
                 qPrintable(question));
        QVERIFY(fx.w()->queue().isEmpty());
    }

    // Attack (b): while an earlier upload runs, the other user replaces a queued file of the
    // shared folder by a link to the victim's private file. Nothing of that file is uploaded, the
    // failure names the queued path, and the file after it still goes.
    void queuedFileReplacedByAnotherUsersLink() {
        if (!otherUserReady()) QSKIP("needs root and useradd/runuser for a second local user");
        ServiceFixture fx;
        connect(fx);
        QTemporaryDir base;
        const QString shared = sharedFolder(base);
        QVERIFY(!shared.isEmpty());
        const QString secret = fx.home.filePath("secret.txt");
        writeFile(secret, "the victim's secret");
        QVERIFY(QFile::setPermissions(secret, QFile::ReadOwner | QFile::WriteOwner));
        const QStringList paths{shared + "/first.pdf", shared + "/invoice.pdf",
                                shared + "/third.pdf"};
        for (const QString& p : paths) writeFile(p, "contents of " + p.toUtf8());
        QVERIFY(QFile::setPermissions(shared + "/invoice.pdf",
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

        QVERIFY(fx.server.setFault({{"path", "/es/up4.ashx"}, {"mode", "hold"}, {"ms", 60000}}));
        fx.w()->FormDropFiles(paths);
        QVERIFY(waitHeld(fx));
        QCOMPARE(fx.w()->queue().count(), 3);
        QVERIFY(asOtherUser({"ln", "-sfn", secret, shared + "/invoice.pdf"}));
        QVERIFY(QFileInfo(shared + "/invoice.pdf").isSymLink());
        QVERIFY(fx.server.clearFaults());
        QVERIFY(fx.waitIdle(60000));

        const QMultiHash<QString, QString> files = stored(fx);
        QCOMPARE(QSet<QString>(files.keyBegin(), files.keyEnd()),
                 (QSet<QString>{"first.pdf", "third.pdf"}));
        QVERIFY(!files.values().contains(ServiceFixture::sha256("the victim's secret")));
        const QString named = i18n::tr(frmtest::archivo_sustituido).arg(shared + "/invoice.pdf");
        QVERIFY2(fx.messages().join('|').contains(named), qPrintable(fx.messages().join('|')));
        // Not offered again: another file never becomes the one taken in.
        QVERIFY(
            !fx.messages().contains(i18n::tr(frmtest::desea_volver_a_intentar_subir_el_archivo)));
        QVERIFY(fx.w()->queue().isEmpty());
    }

    // Attack (a): the other user plants a link to the victim's private file in a shared folder
    // before the victim drops it. The directory intake skips it; the victim's own files go.
    void plantedLinkInADroppedFolder() {
        if (!otherUserReady()) QSKIP("needs root and useradd/runuser for a second local user");
        ServiceFixture fx;
        connect(fx);
        QTemporaryDir base;
        const QString shared = sharedFolder(base);
        QVERIFY(!shared.isEmpty());
        const QString secret = fx.home.filePath("secret.txt");
        writeFile(secret, "the victim's secret");
        QVERIFY(QFile::setPermissions(secret, QFile::ReadOwner | QFile::WriteOwner));
        const QString scans = shared + "/scans";
        writeFile(scans + "/a.pdf", "scan a");
        QVERIFY(::chmod(QFile::encodeName(scans).constData(), 02770) == 0 &&
                ::chown(QFile::encodeName(scans).constData(), 0, ::getgrnam(kOtherUser)->gr_gid) ==
                    0);
        QVERIFY(asOtherUser({"ln", "-s", secret, scans + "/b.pdf"}));
        // The other user's link even to a file inside the tree is not followed.
        QVERIFY(asOtherUser({"ln", "-s", scans + "/a.pdf", scans + "/c.pdf"}));

        fx.prompter.setNextAnswer(platform::Answer::Yes);  // include every file of the folder
        fx.w()->_uploadDraggedFile(scans);
        QVERIFY(fx.waitIdle(60000));
        const QMultiHash<QString, QString> files = stored(fx);
        QCOMPARE(files.keys(), QStringList{"a.pdf"});
        QCOMPARE(files.value("a.pdf"), ServiceFixture::sha256("scan a"));
        QVERIFY(fx.log().contains(scans + "/a.pdf"));
        QVERIFY(!fx.log().contains(scans + "/b.pdf"));
    }

    // A document uploaded before a printed PDF of the same name: the printed one stays in the
    // pool until its own upload, which then succeeds and removes it.
    void poolNamesakeIsLeftAlone() {
        ServiceFixture fx;
        connect(fx);
        const QString pool = TTrvW::poolDir();
        QCOMPARE(pool, QDir::cleanPath(platform::appDataDir()) + "/Velmora/Trelvan/pool/");
        const QString document = fx.home.filePath("docs/informe.pdf");
        const QString printed = pool + "informe.pdf";
        writeFile(document, "%PDF document");
        writeFile(printed, "%PDF printed");

        fx.w()->_uploadDraggedFile(document);
        QVERIFY(fx.waitIdle());
        QCOMPARE(fx.files().size(), 1);
        QVERIFY(QFile::exists(document));
        QVERIFY(QFile::exists(printed));  // the namesake in the pool is not the file uploaded

        fx.w()->_uploadDraggedFile(printed);
        QVERIFY(fx.waitIdle());
        QVERIFY2(fx.messages().isEmpty(), qPrintable(fx.messages().join('|')));
        QStringList shas;
        for (const QString& line : fx.files()) shas << line.split('\t').value(3);
        QVERIFY(shas.contains(ServiceFixture::sha256("%PDF printed")));
        QVERIFY(!QFile::exists(printed));  // uploaded from the pool: removed from it
        QVERIFY(QFile::exists(document));
    }
};

QTEST_MAIN(TestTakenFiles)
#include "test_taken_files.moc"
