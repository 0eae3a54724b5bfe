// Creation, first show, the configuration store as the main window uses it, closing and the
// fatal-error restart.
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>
#include <QUrl>

#include "trelvan/autostart.h"
#include "trelvan/config/credential_cipher.h"
#include "trelvan_fixture.h"

// Drives a main window built by TrelvanFixture and judges it by what it leaves behind: the text of
// the configuration file, the questions the fixture's prompter recorded, the programs its launcher
// was asked to start and the addresses its browser was given. A test that needs a configuration
// writes it before create(), because the window takes its values from it. Where questions are
// counted, prompter.clear() comes right before the action, so that prompts from the start are left
// out. Slots ending in _data feed rows to the slot of the same name.
class TestMainWindowShell : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Starts from a file that holds nothing but v, so the values checked before the save are
    // defaults. The file is read back after an explicit _savePrefs(), which has to write keys that
    // were never in it.
    void firstStartUsesDefaultsAndSavesEveryKey() {
        TrelvanFixture fx;
        fx.writeConfig("[config]\r\nv=0\r\n");  // no update check
        TTrvW* w = fx.create();
        QCOMPARE(trvwState(w).deviceId, QString("0"));
        QCOMPARE(trvwState(w).baseUrl, trelvan::builtInAppUrl());
        QVERIFY(fx.prefs()->pr_savepass->isChecked());
        QVERIFY(trvwState(fx.w()).balloonPending);
        // Not linked: the no-account view, nothing sent.
        QVERIFY(trvwUi(w).lblBienvenido->isVisibleTo(w));
        QVERIFY(!trvwWorkers(w).commandWorker);
        w->_savePrefs();
        const QByteArray file = fx.readConfig();
        // The balloon was still pending just before the save, yet f is written as 0. An f of 0
        // loads as not pending (see the "u https" row of readPrefs), so a start from this file no
        // longer has it pending.
        QVERIFY(file.contains("\r\nf=0\r\n"));
        QVERIFY(file.contains("\r\nt=0\r\n"));
        QVERIFY(file.indexOf("TrvW_Left=") < file.indexOf("\r\nq="));
        // The start lines of the activity log.
        QVERIFY(fx.log().contains(" - INFO Config: " + fx.configDir()));
    }

    // A row that leaves a key out expects its default: the built-in address without u, an empty
    // email without m, a pending balloon without f.
    void readPrefs_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("balloon");
        // The word none in u selects the built-in address rather than being taken as an address
        // itself, and -1 in f counts as true.
        QTest::newRow("u none") << QByteArray("[config]\r\nu=none\r\nm=a@b.c\r\nf=-1\r\n")
                                << trelvan::builtInAppUrl() << "a@b.c" << true;
        QTest::newRow("u https") << QByteArray("[config]\r\nu=https://other.test/es/\r\nf=0\r\n")
                                 << "https://other.test/es/"
                                 << "" << false;
        // The scheme is matched in lower case only: the same address that the row above accepts is
        // dropped here and the built-in one stays in force.
        QTest::newRow("u HTTPS in capitals is ignored")
            << QByteArray("[config]\r\nu=HTTPS://other.test/es/\r\n") << trelvan::builtInAppUrl()
            << "" << true;
        // A damaged boolean stops the reading at p: nothing after it is applied.
        QTest::newRow("damaged p")
            << QByteArray("[config]\r\np=yes\r\nm=a@b.c\r\nu=https://x.test/es/\r\n")
            << trelvan::builtInAppUrl() << "" << true;
        // Damaged f: p, t, m, proxy read, the rest not.
        QTest::newRow("damaged f")
            << QByteArray("[config]\r\nm=a@b.c\r\nf=maybe\r\nu=https://x.test/es/\r\n")
            << trelvan::builtInAppUrl() << "a@b.c" << true;
    }
    void readPrefs() {
        QFETCH(QByteArray, config);
        QFETCH(QString, baseUrl);
        QFETCH(QString, email);
        QFETCH(bool, balloon);
        TrelvanFixture fx;
        // The v line is appended straight to the row's text, so each row has to end with its own
        // line break, or v would become part of the last value.
        fx.writeConfig(config + "v=0\r\n");
        TTrvW* w = fx.create();
        QCOMPARE(trvwState(w).baseUrl, baseUrl);
        QCOMPARE(fx.prefs()->pr_email->text(), email);
        QCOMPARE(trvwState(w).balloonPending, balloon);
    }

    // Loading fills the password up to 20 characters: "abc" has 3, so 17 spaces follow. Saving has
    // to strip them before encrypting, since the file must hold the same cipher text as for plain
    // "abc". The comparison relies on EncryptText giving equal output for equal input.
    void proxyPasswordIsPaddedAndTrimmed() {
        TrelvanFixture fx;
        fx.writeConfig(QByteArray("[config]\r\nv=0\r\nprxpss=") +
                       trelvan::EncryptText("abc").toLatin1() + "\r\n");
        fx.create();
        QCOMPARE(fx.prefs()->proxy_password->text(), QString("abc") + QString(17, ' '));
        fx.w()->_savePrefs();
        QVERIFY(fx.readConfig().contains(QByteArray(
            QByteArray("\r\nprxpss=") + trelvan::EncryptText("abc").toLatin1() + "\r\n")));
        // Searches the whole file, so the clear password may not turn up under another key either.
        QVERIFY(!fx.readConfig().contains("abc"));
    }

    void passwordFieldEmptiedWhenNotLinking() {
        TrelvanFixture fx;
        fx.writeConfig("[config]\r\nv=0\r\np=0\r\n");
        // Created without the show step, so that the test can fill the password field first and
        // then call FormShow() itself. It is this call that has to empty the field, as p=0 leaves
        // the save-password box unticked.
        fx.create(false);
        fx.prefs()->pr_pass->setText("secret");
        fx.w()->FormShow();
        QVERIFY(!fx.prefs()->pr_savepass->isChecked());
        QVERIFY(fx.prefs()->pr_pass->text().isEmpty());
        fx.w()->_savePrefs();
        QVERIFY(!fx.readConfig().contains("secret"));
    }

    // Two windows in turn share one fixture and so one configuration folder. What the second
    // window shows can only have come through the file, including the key zz, which has to survive
    // being read and written back.
    void configurationSurvivesARestart() {
        TrelvanFixture fx;
        fx.writeConfig("[config]\r\nv=0\r\nzz=kept\r\n");
        fx.create();
        // The spaces around the address are deliberate: the second window must show it trimmed.
        fx.prefs()->pr_email->setText("  ana@example.com ");
        fx.prefs()->proxy_user->setText("proxyman");
        trvwState(fx.w()).lf = "17";
        trvwState(fx.w()).fsel = "17";
        fx.w()->move(120, 130);
        fx.w()->_savePrefs();
        // Destroys the first window before the second is created, so that no value can be carried
        // over in memory.
        fx.windows.reset();
        fx.create();
        QCOMPARE(fx.prefs()->pr_email->text(), QString("ana@example.com"));
        QCOMPARE(fx.prefs()->proxy_user->text(), QString("proxyman"));
        QCOMPARE(trvwState(fx.w()).fsel, QString(""));  // the no-account view clears the folder ids
        QCOMPARE(fx.w()->pos(), QPoint(120, 130));
        QVERIFY(fx.readConfig().contains("zz=kept\r\n"));
    }

    void closeQuestion_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closes");
        QTest::newRow("yes") << int(platform::Answer::Yes) << true;
        QTest::newRow("no") << int(platform::Answer::No) << false;
    }
    // The answer travels through the data table as an int and is cast back here. Yes must emit
    // closeRequested once and set closing(); No must do neither, leaving the window in use.
    void closeQuestion() {
        QFETCH(int, answer);
        QFETCH(bool, closes);
        TrelvanFixture fx;
        fx.writeConfig("[config]\r\nv=0\r\n");
        fx.create();
        fx.prompter.clear();
        fx.prompter.setNextAnswer(platform::Answer(answer));
        // The spy has to be connected before the click, as it records only signals emitted after
        // its construction.
        QSignalSpy closed(fx.w(), &TTrvW::closeRequested);
        fx.w()->mnuCloseClick();
        QCOMPARE(fx.prompter.prompts().size(), 1);
        QCOMPARE(fx.prompter.prompts()[0].text,
                 QString::fromUtf8("¿Desea cerrar Velmora Trelvan?"));
        QCOMPARE(fx.prompter.prompts()[0].caption, QString("Cerrar Trelvan"));
        QCOMPARE(closed.count(), closes ? 1 : 0);
        QCOMPARE(fx.w()->closing(), closes);
    }

    // The close question tells about the pending files whenever files wait; a running command
    // alone is no reason to.
    void closeQuestionNamesWaitingFiles_data() {
        QTest::addColumn<int>("waiting");
        QTest::addColumn<bool>("note");
        QTest::newRow("nothing waits") << 0 << false;
        QTest::newRow("one waits") << 1 << true;
        QTest::newRow("three wait") << 3 << true;
    }
    void closeQuestionNamesWaitingFiles() {
        QFETCH(int, waiting);
        QFETCH(bool, note);
        TrelvanFixture fx;
        fx.writeConfig("[config]\r\nv=0\r\n");
        fx.create();
        // Adds f0.bin, f1.bin and so on, each with a stated size of 10. The names differ, so the
        // queue ends up with exactly as many entries as the row asks for.
        for (int i = 0; i < waiting; ++i)
            QVERIFY(fx.w()->queue().add(
                trelvan::Tfile(fx.home.filePath(QString("f%1.bin").arg(i)), 10)));
        fx.prompter.clear();
        // Answering No keeps the window open, so the queue can be counted afterwards: asking the
        // question must not alter it.
        fx.prompter.setNextAnswer(platform::Answer::No);
        fx.w()->mnuCloseClick();
        QCOMPARE(fx.prompter.prompts().size(), 1);
        const QString text = fx.prompter.prompts()[0].text;
        QVERIFY(text.startsWith(QString::fromUtf8("¿Desea cerrar Velmora Trelvan?")));
        QCOMPARE(text.contains(
                     QString::fromUtf8("Los archivos pendientes serán restaurados la próxima")),
                 note);
        // The note is checked in two pieces, so the test doesn't depend on what separates
        // "próxima" from "vez" in the message.
        QCOMPARE(text.contains("vez que se reinicie Velmora Trelvan"), note);
        QCOMPARE(fx.w()->queue().count(), qsizetype(waiting));
    }

    // Enter on a question that can drop files keeps them: the default button is the harmless one.
    void cancelQuestionsKeepFilesByDefault_data() {
        // The harmless button depends on the question: with one file it is No, with several it is
        // Cancel.
        QTest::addColumn<int>("waiting");
        QTest::addColumn<int>("defaultButton");
        QTest::newRow("one file") << 1 << int(platform::Answer::No);
        QTest::newRow("several files") << 3 << int(platform::Answer::Cancel);
    }
    void cancelQuestionsKeepFilesByDefault() {
        QFETCH(int, waiting);
        QFETCH(int, defaultButton);
        TrelvanFixture fx;
        fx.writeConfig("[config]\r\nv=0\r\n");
        fx.create();
        for (int i = 0; i < waiting; ++i)
            QVERIFY(fx.w()->queue().add(
                trelvan::Tfile(fx.home.filePath(QString("f%1.bin").arg(i)), 10)));
        fx.prompter.clear();
        fx.w()->btnCancelClick();  // no scripted answer: the default button is pressed
        QCOMPARE(fx.prompter.prompts().size(), 1);
        QCOMPARE(int(fx.prompter.prompts()[0].defaultButton), defaultButton);
        // The default must also be among the buttons offered, otherwise Enter would stand for a
        // choice the user can't see.
        QVERIFY(fx.prompter.prompts()[0].buttons.contains(platform::Answer(defaultButton)));
        // Besides the unchanged count, the cancel-all flag must stay down; if it were set, the
        // files would still be in the queue but marked to be dropped.
        QVERIFY(!trvwState(fx.w()).cancelAll);
        QCOMPARE(fx.w()->queue().count(), qsizetype(waiting));
    }

    // Calls _closeAllApp() directly, so no question has to be answered. The second call must not
    // emit closeRequested again, and the edited email must be in the file without a separate
    // _savePrefs().
    void closingSavesPreferencesThenQueueOnce() {
        TrelvanFixture fx;
        fx.writeConfig("[config]\r\nv=0\r\n");
        fx.create();
        fx.prefs()->pr_email->setText("x@y.z");
        QSignalSpy closed(fx.w(), &TTrvW::closeRequested);
        fx.w()->_closeAllApp();
        fx.w()->_closeAllApp();  // runs at most once
        QCOMPARE(closed.count(), 1);
        QVERIFY(fx.readConfig().contains("\r\nm=x@y.z\r\n"));
        QVERIFY(QFile::exists(fx.configDir() + "trelvan.q"));
        // An empty queue still leaves its file behind, with zero bytes.
        QCOMPARE(QFileInfo(fx.configDir() + "trelvan.q").size(), 0);
    }

    // The email is changed in the form but not saved. After the error the file must still hold the
    // old address and not the new one, which shows that the restart path leaves the configuration
    // alone.
    void fatalErrorRestartsWithoutSaving() {
        TrelvanFixture fx;
        fx.writeConfig("[config]\r\nv=0\r\nm=before@x.y\r\n");
        fx.create();
        fx.prefs()->pr_email->setText("after@x.y");
        fx.prompter.clear();
        fx.w()->MAINERROR();
        QCOMPARE(fx.prompter.prompts().size(), 1);
        QCOMPARE(fx.prompter.prompts()[0].text,
                 QString("Se ha producido un error grave. Trelvan ha de reiniciarse."));
        QCOMPARE(fx.prompter.prompts()[0].icon, platform::Icon::Error);
        // The fixture's launcher only records the call, so no second process starts. It must be
        // asked once for this same executable, without arguments.
        QCOMPARE(fx.launcher.calls.size(), 1);
        QCOMPARE(fx.launcher.calls[0].program, QCoreApplication::applicationFilePath());
        QVERIFY(fx.launcher.calls[0].args.isEmpty());
        QVERIFY(fx.readConfig().contains("m=before@x.y"));
        QVERIFY(!fx.readConfig().contains("after@x.y"));
    }

    // The tray's website item names the service's host from the start, before the preferences
    // have been read (no "Ir a " without a host).
    void trayWebsiteItemBeforePreferences() {
        TrelvanFixture fx;
        fx.writeConfig("[config]\r\nv=0\r\n");
        TTrvW* w = fx.create(false);
        // The menu is never opened on screen here, so the signal that precedes its opening is
        // emitted by hand to let the window bring its items up to date.
        Q_EMIT trvwUi(w).trayIconMenu->aboutToShow();
        QAction* website = nullptr;
        for (QAction* a : trvwUi(w).trayIconMenu->actions())
            if (a->objectName() == "mnuOpenWebsite") website = a;
        QVERIFY(website);
        const QString host = QUrl(trelvan::builtInAppUrl()).host();
        // Without this check an empty host on both sides would let the next comparison pass with a
        // bare "Ir a ".
        QVERIFY(!host.isEmpty());
        QCOMPARE(website->text(), "Ir a " + host);
        // The label and the action must agree: the address handed to the browser has the host that
        // the item names.
        website->trigger();
        QCOMPARE(fx.browser.urls.size(), 1);
        QCOMPARE(QUrl(fx.browser.urls[0]).host(), host);
    }

    // The preferences' start-with-the-session option copies the shipped autostart entry into
    // the user's autostart folder and removes it again; it shows what the folder holds.
    void autostartOption() {
        TrelvanFixture fx;
        fx.writeConfig("[config]\r\nv=0\r\n");
        fx.create();
        const QString entry = fx.home.path() + "/config/autostart/es.velmora.Trelvan.desktop";
        // Opens the preferences, optionally sets the box, then accepts or cancels, and returns
        // what the box showed before it was touched. The timer is set first because
        // btnPrefsClick() doesn't return until the dialog is closed: the lambda runs inside the
        // dialog's event loop. That also keeps its references to local variables valid.
        const auto runPrefs = [&](std::optional<bool> tick, bool accept) {
            bool shown = false;
            QTimer::singleShot(0, fx.prefs(), [&] {
                shown = fx.prefs()->chkAutostart->isChecked();
                if (tick) fx.prefs()->chkAutostart->setChecked(*tick);
                accept ? fx.prefs()->btnOKClick() : fx.prefs()->btnCancelClick();
            });
            fx.w()->btnPrefsClick();
            return shown;
        };
        QVERIFY(!runPrefs(true, false));  // cancelled: nothing written
        QVERIFY(!QFile::exists(entry));
        // The box shows unticked again, since the cancelled round wrote nothing; this time the
        // tick is accepted and the entry must appear.
        QVERIFY(!runPrefs(true, true));
        QFile f(entry);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        f.close();
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        QVERIFY(text.contains("\nName=Velmora tools\n"));
        // No "trelvan" on this PATH is this program: the entry names the program file itself.
        QVERIFY2(text.contains("\nExec=" + QCoreApplication::applicationFilePath().toUtf8() + "\n"),
                 text.constData());
        QVERIFY(trelvan::autostart::isOn());
        // Now the box shows ticked because the entry exists. Unticking and accepting removes it,
        // and the round after that, which leaves the box alone, shows it unticked.
        QVERIFY(runPrefs(false, true));
        QVERIFY(!QFile::exists(entry));
        QVERIFY(!runPrefs(std::nullopt, true));
        // A folder that cannot be written: the user is told, nothing else changes.
        QVERIFY(QFile::remove(fx.home.path() + "/config/autostart") ||
                QDir(fx.home.path() + "/config/autostart").removeRecursively());
        // A plain file takes the folder's name, so the folder can't be created. Unlike withdrawn
        // permissions, this also stops a test run as root.
        QFile blocker(fx.home.path() + "/config/autostart");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        fx.prompter.clear();
        QVERIFY(!runPrefs(true, true));
        QCOMPARE(fx.prompter.prompts().size(), 1);
        QVERIFY(fx.prompter.prompts()[0].text.startsWith(
            QString::fromUtf8("No se pudo cambiar el inicio con la sesión:\r\n")));
        QVERIFY(!trelvan::autostart::isOn());
    }

    // With "trelvan" on the PATH being this very program the entry keeps the plain shipped Exec;
    // a program file elsewhere is named by its full path, quoted when it needs it.
    void autostartEntryNamesTheProgram() {
        QTemporaryDir bin;
        // A link called trelvan points at the running test program, so looking the name up on the
        // PATH leads back to this very executable.
        QVERIFY(QFile::link(QCoreApplication::applicationFilePath(), bin.filePath("trelvan")));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.path().toUtf8());
        // Both texts are collected and the PATH put back before anything about them is checked.
        // PATH belongs to the whole process, and a failing QVERIFY returns at once, which would
        // leave the altered value to the tests that follow.
        const QByteArray onPath = trelvan::autostart::entryText();
        qputenv("PATH", "/nonexistent");
        const QByteArray elsewhere = trelvan::autostart::entryText();
        qputenv("PATH", path);
        QVERIFY(onPath.contains("\nExec=trelvan\n"));
        QVERIFY(onPath.contains("\nTryExec=trelvan\n"));
        QVERIFY(elsewhere.contains("\nTryExec=" + QCoreApplication::applicationFilePath().toUtf8() +
                                   "\n"));
    }

    void aboutBox() {
        TrelvanFixture fx;
        fx.writeConfig("[config]\r\nv=0\r\n");
        fx.create();
        fx.prompter.clear();
        fx.w()->mnuAboutClick();
        QCOMPARE(fx.prompter.prompts().size(), 1);
        // The line breaks on both sides pin the whole line: a version such as 1290 would not
        // match.
        QVERIFY(fx.prompter.prompts()[0].text.contains(QString::fromUtf8("\r\nVersión: 129\r\n")));
        QVERIFY(
            fx.prompter.prompts()[0].text.endsWith("\r\nServicio: " + trelvan::builtInAppUrl()));
        QCOMPARE(fx.prompter.prompts()[0].caption, QString("Velmora Trelvan"));
    }
};

// The class is declared in a .cpp file, so the generated .moc has to be included after it;
// otherwise the meta-object code that Q_OBJECT calls for would not be linked in.
QTEST_MAIN(TestMainWindowShell)
#include "test_main_window_shell.moc"
