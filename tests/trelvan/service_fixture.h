#pragma once
// The main window in-process against a real velmora-devserver: an account, a configuration
// that points trelvan at the service, and helpers to drive the preferences dialog.

#include <QCheckBox>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>

#include "tests/support/devserver_fixture.h"
#include "trelvan_fixture.h"

class ServiceFixture : public TrelvanFixture {
public:
    static constexpr char kEmail[] = "ana@velmora.test";
    static constexpr char kPassword[] = "secreto \"1\"\\";

    explicit ServiceFixture(const tests::DevServer::Options& options = {}) : server(options) {
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        QCOMPARE(server.addAccount(kEmail, kPassword).exitCode, 0);
        if (!server.caFile().isEmpty()) qputenv("CURL_CA_BUNDLE", server.caFile().toUtf8());
    }

    QByteArray config(const QByteArray& extra = {}) const {
        return "[config]\r\nv=0\r\nu=" + server.baseUrl().toUtf8() +
               "\r\nwu=" + server.webBaseUrl().toUtf8() + "\r\nm=" + kEmail + "\r\n" + extra;
    }

    // Opens the preferences dialog through the main window and accepts it with these values.
    void acceptPreferences(const QString& email, const QString& password, bool link) {
        QTimer::singleShot(0, prefs(), [this, email, password, link] {
            prefs()->pr_email->setText(email);
            prefs()->pr_pass->setText(password);
            prefs()->pr_savepass->setChecked(link);
            prefs()->btnOKClick();
        });
        w()->btnPrefsClick();
    }

    // Links this HOME's configuration to the account in-process and closes again, so that the
    // real program opens its device session by itself at start.
    void linkAndClose() {
        writeConfig(config());
        create();
        acceptPreferences(kEmail, kPassword, true);
        QVERIFY(waitConnected());
        w()->_closeAllApp();
        windows.reset();
    }

    // Starts the built trelvan (offscreen) with this HOME.
    static std::unique_ptr<QProcess> startTrelvan(const QStringList& args,
                                                  const QString& workDir = {}) {
        auto p = std::make_unique<QProcess>();
        if (!workDir.isEmpty()) p->setWorkingDirectory(workDir);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral(VELMORA_BIN_DIR) + "/trelvan", args);
        p->waitForStarted();
        return p;
    }

    bool waitConnected(int ms = 20000) {
        return QTest::qWaitFor(
            [this] { return trvwState(w()).accountReady && !trvwWorkers(w()).commandWorker; }, ms);
    }
    bool waitIdle(int ms = 20000) {
        return QTest::qWaitFor(
            [this] { return !trvwWorkers(w()).commandWorker && !trvwWorkers(w()).uploadWorker; },
            ms);
    }

    // Files of the account as list-files reports them: "folder\tname\tsize\tsha256" lines.
    QStringList files() const {
        const QString out = server.admin({"list-files", kEmail}).output.trimmed();
        return out.isEmpty() ? QStringList() : out.split('\n');
    }

    static QString sha256(const QByteArray& data) {
        return QString::fromLatin1(
            QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
    }

    QStringList messages() const {
        QStringList texts;
        for (const auto& p : prompter.prompts()) texts << p.text;
        return texts;
    }

    tests::DevServer server;
};
