// The account password and the proxy password never appear in clear: not in the trace memos,
// the activity log, any file under the user's HOME, nor the service's access log, after a whole
// session (linking or login, the command chain, an upload, a keep-alive, a close).
#include <sys/stat.h>

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include "service_fixture.h"

namespace {
const QString kProxyUser = "proxy-ana";
const QString kProxyPassword = QString::fromUtf8("Pr0xy-cl4ve-ñ-s3creta");

// The clear text and the forms it takes inside JSON and URL-encoded text.
QList<QByteArray> forms(const QString& secret) {
    const QByteArray utf8 = secret.toUtf8();
    QByteArray json = QJsonDocument(QJsonArray{secret}).toJson(QJsonDocument::Compact);
    json = json.mid(2, json.size() - 4);  // ["..."] without the brackets and quotes
    return {utf8, json, QUrl::toPercentEncoding(secret), secret.toLatin1()};
}
}  // namespace

class TestSecrets : public QObject {
    Q_OBJECT

    // Every place a secret could end up: name of the place -> its text.
    static QList<QPair<QString, QByteArray>> places(ServiceFixture& fx) {
        QList<QPair<QString, QByteArray>> out;
        out.append({"Memo1", fx.trace1().toUtf8()});
        out.append({"Memo2", fx.trace2().toUtf8()});
        out.append({"txtHisto", fx.log().toUtf8()});
        out.append({"service access log", fx.server.standardError()});
        QDirIterator it(fx.home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly)) out.append({f.fileName(), f.readAll()});
        }
        return out;
    }

private Q_SLOTS:
    void init() { TTrvW::setTrayAvailableOverride(true); }
    void cleanup() { TTrvW::setTrayAvailableOverride(std::nullopt); }

    void noSecretInClear_data() {
        QTest::addColumn<bool>("link");
        QTest::newRow("linked computer") << true;
        QTest::newRow("plain login") << false;
    }
    void noSecretInClear() {
        QFETCH(bool, link);
        ServiceFixture fx;
        fx.writeConfig(fx.config(link ? QByteArray() : QByteArray("p=0\r\n")));
        TTrvW* w = fx.create();
        QTimer::singleShot(0, fx.prefs(), [&] {
            fx.prefs()->pr_email->setText(ServiceFixture::kEmail);
            fx.prefs()->pr_pass->setText(ServiceFixture::kPassword);
            fx.prefs()->pr_savepass->setChecked(link);
            fx.prefs()->proxy_user->setText(kProxyUser);
            fx.prefs()->proxy_password->setText(kProxyPassword);
            fx.prefs()->btnOKClick();
        });
        w->btnPrefsClick();
        QVERIFY(fx.waitConnected());
        QVERIFY(fx.messages().isEmpty());

        // An upload with a keep-alive while it runs, then a failing command for the error traces.
        QVERIFY(fx.server.setFault({{"path", "/es/up4.ashx"}, {"mode", "stall"}, {"ms", 1500}}));
        const QString file = fx.home.filePath("subir.txt");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("contenido");
        f.close();
        w->FormDropFiles({file});
        QVERIFY(QTest::qWaitFor(
            [&] { return trvwWorkers(w).uploadWorker && !trvwWorkers(w).commandWorker; }, 20000));
        w->UploadPing();
        QVERIFY(fx.waitIdle(30000));
        QCOMPARE(fx.files().size(), 1);
        QVERIFY(
            fx.server.setFault({{"path", "/es/GQ2.ashx"}, {"mode", "status"}, {"status", 500}}));
        w->UploadPing();
        QVERIFY(fx.waitIdle());
        w->_closeAllApp();
        QTest::qWait(300);  // the last access-log lines

        // The session did leave its traces, so the scan looks at real text.
        QVERIFY(fx.trace2().contains("CMD>"));
        QVERIFY(fx.trace1().contains("ShowStatus>"));
        QVERIFY(fx.server.standardError().contains("POST /es/up4.ashx 200"));
        QVERIFY(fx.readConfig().contains("prxusr=" + kProxyUser.toUtf8()));

        QStringList found;
        const auto all = places(fx);
        for (const auto& [name, text] : all) {
            for (const QString& secret :
                 {QString::fromUtf8(ServiceFixture::kPassword), kProxyPassword}) {
                for (const QByteArray& form : forms(secret)) {
                    if (!form.isEmpty() && text.contains(form))
                        found << name + ": " + QString::fromUtf8(form);
                }
            }
        }
        QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
        QVERIFY(all.size() >= 5);  // the memos, the logs and at least trelvan.dat
    }

    // The configuration folder and everything in it are the user's alone: created so, and an
    // existing folder and files (from an older version, 0755 and 0644) tightened on the next
    // start and save.
    void privateFilesAndFolders() {
        const mode_t previousMask = ::umask(022);
        ServiceFixture fx;
        fx.writeConfig(fx.config());
        QFile q(fx.configDir() + "trelvan.q");
        QVERIFY(q.open(QIODevice::WriteOnly));
        q.close();
        QCOMPARE(modeOf(fx.configDir()), 0755);
        QCOMPARE(modeOf(fx.configFile()), 0644);
        fx.create();
        fx.acceptPreferences(ServiceFixture::kEmail, ServiceFixture::kPassword, true);
        QVERIFY(fx.waitConnected());
        fx.w()->_closeAllApp();
        ::umask(previousMask);
        QCOMPARE(modeOf(fx.configDir()), 0700);
        QCOMPARE(modeOf(fx.configDir() + "_nv"), 0700);
        QCOMPARE(modeOf(fx.configFile()), 0600);
        QCOMPARE(modeOf(fx.configDir() + "trelvan.q"), 0600);
        QCOMPARE(modeOf(fx.configDir() + "trelvan.serial"), 0600);
        QVERIFY(fx.readConfig().contains("\r\np=-1\r\n"));  // it was saved
    }

private:
    static int modeOf(const QString& path) {
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
        return int(st.st_mode & 07777);
    }
};

QTEST_MAIN(TestSecrets)
#include "test_secrets.moc"
