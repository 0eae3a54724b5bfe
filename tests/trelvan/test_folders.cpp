// The folder menu built from the service's lists, the default upload folder and the keep-alive
// during an upload.
#include <signal.h>
#include <unistd.h>

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>

#include "service_fixture.h"
#include "trelvan/controls/trv_progress.h"
#include "trelvan/controls/vl_btn.h"

namespace {
QAction* findAction(QMenu* menu, const QString& caption) {
    for (QAction* a : openMenu(menu)) {
        if (a->text() == caption) return a;
        if (a->menu())
            if (QAction* inner = findAction(a->menu(), caption)) return inner;
    }
    return nullptr;
}
}  // namespace

class TestFolders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void menuMatchesTheServiceAndTheChoiceSurvivesARestart() {
        ServiceFixture fx;
        const QString facturas =
            fx.server.admin({"add-folder", ServiceFixture::kEmail, "Facturas"}).output.trimmed();
        const QString y2026 =
            fx.server.admin({"add-folder", ServiceFixture::kEmail, "2026", "--parent", facturas})
                .output.trimmed();
        QCOMPARE(fx.server.addAccount("bea@velmora.test", "clave").exitCode, 0);
        const QString shared =
            fx.server.admin({"add-folder", "bea@velmora.test", "Compartida"}).output.trimmed();
        QCOMPARE(fx.server
                     .admin({"share-folder", "bea@velmora.test", shared, ServiceFixture::kEmail,
                             "--read-only"})
                     .exitCode,
                 0);
        fx.writeConfig(fx.config());
        fx.create();
        fx.acceptPreferences(ServiceFixture::kEmail, ServiceFixture::kPassword, true);
        QVERIFY(fx.waitConnected());
        TTrvW* w = fx.w();
        // A new list rebuilds the menu; the old submenus go away with it.
        const auto menus = [w] { return trvwUi(w).popFolders->findChildren<QMenu*>().size(); };
        const qsizetype before = menus();
        w->_processFolders();
        w->_processFolders();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(menus(), before);

        QStringList top;
        for (QAction* a : trvwUi(w).popFolders->actions())
            top << (a->isSeparator() ? "-" : a->text());
        QCOMPARE(top, QStringList({"Bandeja de Entrada", "Facturas", "-", "Compartida"}));
        QVERIFY(!top.contains("Trash"));
        QAction* inbox = findAction(trvwUi(w).popFolders, "Bandeja de Entrada");
        QVERIFY(inbox->isChecked());
        QCOMPARE(trvwUi(w).TrvProgress1->folderCaption(), QString("Bandeja de Entrada"));
        QAction* fact = trvwUi(w).popFolders->actions()[1];
        QVERIFY(fact->menu());
        QStringList sub;
        for (QAction* a : openMenu(fact->menu())) sub << (a->isSeparator() ? "-" : a->text());
        QCOMPARE(sub, QStringList({"Facturas", "-", "2026"}));

        // Choose "2026": hint, caption, check mark, ids.
        QAction* chosen = findAction(fact->menu(), "2026");
        chosen->trigger();
        QCOMPARE(trvwState(w).lf, y2026);
        QCOMPARE(trvwState(w).fsel, y2026);
        QVERIFY(chosen->isChecked());
        QVERIFY(!inbox->isChecked());
        // The hint and the drop target name the folder by its place in the menu.
        QCOMPARE(trvwUi(w).btnOpcs->toolTip(),
                 QString("Subir archivos por defecto a la carpeta:\r\nFacturas / 2026"));
        QCOMPARE(trvwUi(w).TrvProgress1->folderCaption(), QString("Facturas / 2026"));
        QCOMPARE(w->folderPath(fact->menu()->actions().value(0)),
                 QString("Facturas"));  // the folder itself
        QCOMPARE(w->folderPath(inbox), QString("Bandeja de Entrada"));

        // The menu opens at its button (above it: the button sits at the bottom of the window).
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->btnOpcsClick();
        QVERIFY(QTest::qWaitFor([w] { return trvwUi(w).popFolders->isVisible(); }, 5000));
        const QRect button(trvwUi(w).btnOpcs->mapToGlobal(QPoint(0, 0)), trvwUi(w).btnOpcs->size());
        const QRect menu = trvwUi(w).popFolders->geometry();
        QCOMPARE(menu.left(), button.left());
        QVERIFY2(menu.bottom() <= button.top() && menu.bottom() >= button.top() - 2,
                 qPrintable(QString("menu %1..%2, button top %3")
                                .arg(menu.top())
                                .arg(menu.bottom())
                                .arg(button.top())));
        trvwUi(w).popFolders->hide();
        w->_savePrefs();

        // Restart: after the folder list arrives, uploads go to the chosen folder again.
        fx.windows.reset();
        fx.create();
        QVERIFY(fx.waitConnected());
        QCOMPARE(trvwState(fx.w()).lf, y2026);
        // The chosen folder sits two menus deep; its item is there and checked before any
        // submenu is opened, and its caption is on the drop target.
        QVERIFY(trvwState(fx.w()).selectedFolderItem);
        QCOMPARE(trvwState(fx.w()).selectedFolderItem->text(), QString("2026"));
        QVERIFY(trvwState(fx.w()).selectedFolderItem->isChecked());
        QCOMPARE(trvwUi(fx.w()).TrvProgress1->folderCaption(), QString("Facturas / 2026"));
        QAction* inboxAgain = findAction(trvwUi(fx.w()).popFolders, "Bandeja de Entrada");
        QVERIFY(!inboxAgain->isChecked());
        QFile f(fx.home.filePath("factura.pdf"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("%PDF");
        f.close();
        fx.w()->_uploadDraggedFile(f.fileName());
        QVERIFY(fx.waitIdle());
        QCOMPARE(fx.files().size(), 1);
        QCOMPARE(fx.files()[0].split('\t').value(0), y2026);

        // A read-only share refuses uploads; the message shows the service's reason.
        QAction* ro = findAction(trvwUi(fx.w()).popFolders, "Compartida");
        ro->trigger();
        fx.prompter.clear();
        fx.prompter.setNextAnswer(platform::Answer::Ok);
        fx.prompter.setNextAnswer(platform::Answer::No);
        fx.w()->_uploadDraggedFile(f.fileName());
        QVERIFY(fx.waitIdle());
        QCOMPARE(fx.files().size(), 1);
        QVERIFY(fx.messages().value(0).startsWith(
            "ERROR. El archivo no ha podido ser subido a Velmora."));
    }

    // The folder choice is kept the moment it is made: a real process killed with SIGKILL right
    // after choosing "Facturas" (the child below), then the program started again with files:
    // they arrive in "Facturas", checked at the service.
    void folderChoiceSurvivesKill9() {
        ServiceFixture fx;
        const QString facturas =
            fx.server.admin({"add-folder", ServiceFixture::kEmail, "Facturas"}).output.trimmed();
        fx.linkAndClose();

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELMORA_CHOICE_CHILD", "Facturas");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"childChoosesFolderThenIsKilled"});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);  // killed, nothing closed or saved

        QStringList paths;
        for (const char* name : {"f1.pdf", "f2.pdf", "f3.pdf"}) {
            paths << fx.home.filePath(name);
            QFile f(paths.last());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("%PDF ") + name);
        }
        auto trelvan = ServiceFixture::startTrelvan(paths);
        QVERIFY(QTest::qWaitFor([&] { return fx.files().size() == 3; }, 60000));
        for (const QString& line : fx.files()) QCOMPARE(line.split('\t').value(0), facturas);
        auto closer = ServiceFixture::startTrelvan({"QQQ"});
        QVERIFY(closer->waitForFinished(15000));
        QVERIFY(trelvan->waitForFinished(15000));
    }
    // Only as the child of folderChoiceSurvivesKill9: connects with the HOME it was given,
    // chooses the folder and is killed at once.
    void childChoosesFolderThenIsKilled() {
        const QString folder = qEnvironmentVariable("VELMORA_CHOICE_CHILD");
        if (folder.isEmpty()) QSKIP("runs only as the child of folderChoiceSurvivesKill9");
        const QByteArray home = qgetenv("HOME"), data = qgetenv("XDG_DATA_HOME"),
                         config = qgetenv("XDG_CONFIG_HOME"), runtime = qgetenv("XDG_RUNTIME_DIR");
        TrelvanFixture fx;  // then back to the parent's folders
        qputenv("HOME", home);
        qputenv("XDG_DATA_HOME", data);
        qputenv("XDG_CONFIG_HOME", config);
        qputenv("XDG_RUNTIME_DIR", runtime);
        fx.create();
        QVERIFY(QTest::qWaitFor([&] { return trvwState(fx.w()).accountReady; }, 30000));
        QAction* chosen = findAction(trvwUi(fx.w()).popFolders, folder);
        QVERIFY(chosen);
        chosen->trigger();
        ::kill(::getpid(), SIGKILL);
    }

    // A shared folder the user chose keeps receiving the uploads: in the next batch (whose fresh
    // session brings a new folder list) and after a restart, with its check mark and caption.
    void sharedFolderChoiceHolds() {
        ServiceFixture fx;
        QCOMPARE(fx.server.addAccount("bea@velmora.test", "clave").exitCode, 0);
        const QString team =
            fx.server.admin({"add-folder", "bea@velmora.test", "Equipo"}).output.trimmed();
        QCOMPARE(fx.server.admin({"share-folder", "bea@velmora.test", team, ServiceFixture::kEmail})
                     .exitCode,
                 0);
        const auto filesOf = [&](const char* email) {
            const QString out = fx.server.admin({"list-files", email}).output.trimmed();
            QStringList folders;
            if (!out.isEmpty())
                for (const QString& line : out.split('\n')) folders << line.split('\t').value(0);
            return folders;
        };
        const auto upload = [&](const QString& name) {
            QFile f(fx.home.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(name.toUtf8());
            f.close();
            fx.w()->_uploadDraggedFile(f.fileName());
            QVERIFY(QTest::qWaitFor([&] { return fx.w()->queue().isEmpty(); }, 30000));
            QVERIFY(fx.waitIdle());
        };
        const auto showsTeam = [&] {
            TTrvW* w = fx.w();
            QCOMPARE(trvwState(w).lf, team);
            QVERIFY(trvwState(w).selectedFolderItem);
            QCOMPARE(trvwState(w).selectedFolderItem->text(), QString("Equipo"));
            QVERIFY(trvwState(w).selectedFolderItem->isChecked());
            QVERIFY(!findAction(trvwUi(w).popFolders, "Bandeja de Entrada")->isChecked());
            QCOMPARE(trvwUi(w).TrvProgress1->folderCaption(), QString("Equipo"));
        };
        fx.writeConfig(fx.config());
        fx.create();
        fx.acceptPreferences(ServiceFixture::kEmail, ServiceFixture::kPassword, true);
        QVERIFY(fx.waitConnected());
        findAction(trvwUi(fx.w()).popFolders, "Equipo")->trigger();
        upload("uno.pdf");
        upload("dos.pdf");  // the second batch
        showsTeam();
        QCOMPARE(filesOf("bea@velmora.test"), QStringList({team, team}));

        fx.w()->_savePrefs();
        fx.windows.reset();
        fx.create();
        QVERIFY(fx.waitConnected());
        showsTeam();
        upload("tres.pdf");
        QCOMPARE(filesOf("bea@velmora.test"), QStringList({team, team, team}));
        // The account lists the shared folder's files too; none of them is in its own inbox.
        QCOMPARE(filesOf(ServiceFixture::kEmail), QStringList({team, team, team}));
        QVERIFY(fx.messages().isEmpty());
    }

    void keepAliveOnlyWhileUploading() {
        ServiceFixture fx;
        fx.writeConfig(fx.config());
        fx.create();
        fx.acceptPreferences(ServiceFixture::kEmail, ServiceFixture::kPassword, true);
        QVERIFY(fx.waitConnected());
        trvwUi(fx.w()).PingTimer->setInterval(100);
        QVERIFY(fx.server.setFault({{"path", "/es/up4.ashx"}, {"mode", "stall"}, {"ms", 2500}}));
        QFile f(fx.home.filePath("lento.bin"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        const int before = fx.trace2().count("CMD>");
        fx.w()->_uploadDraggedFile(f.fileName());
        QVERIFY(QTest::qWaitFor([&] { return bool(trvwWorkers(fx.w()).uploadWorker); }, 20000));
        QVERIFY(trvwUi(fx.w()).PingTimer->isActive());
        QVERIFY(fx.waitIdle(30000));
        QVERIFY(!trvwUi(fx.w()).PingTimer->isActive());
        const int pings = fx.trace2().count("CMD>") - before;
        QVERIFY2(pings >= 3, qPrintable(QString::number(pings)));  // start chain + several pings
        const int after = fx.trace2().count("CMD>");
        QTest::qWait(400);
        QCOMPARE(fx.trace2().count("CMD>"), after);  // stopped
        QVERIFY(fx.messages().isEmpty());
        QCOMPARE(fx.files().size(), 1);
    }
};

QTEST_MAIN(TestFolders)
#include "test_folders.moc"
