#pragma once
// In-process fixture for the main window: a private HOME and XDG folders, scripted questions,
// recorded browser and process starts, and the three windows created as the program does.

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "platform/desktop.h"
#include "platform/prompter.h"
#include "tests/support/trvw_test_access.h"
#include "trelvan/config/preferences_dialog.h"
#include "trelvan/main_window.h"
#include "trelvan/trelvan_app.h"

class TrelvanFixture {
public:
    TrelvanFixture() {
        home.setAutoRemove(true);
        for (const char* d : {"data", "config", "runtime"})
            QDir(home.path()).mkpath(QLatin1String(d));
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
        qputenv("XDG_RUNTIME_DIR", (home.path() + "/runtime").toUtf8());
        QFile::setPermissions(home.path() + "/runtime",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qunsetenv("APPDATA");
        platform::Prompter::setInstance(&prompter);
        platform::Browser::setInstance(&browser);
        platform::ProcessLauncher::setInstance(&launcher);
    }
    ~TrelvanFixture() {
        windows.reset();
        platform::Prompter::setInstance(nullptr);
        platform::Browser::setInstance(nullptr);
        platform::ProcessLauncher::setInstance(nullptr);
    }

    QString configDir() const { return home.path() + "/data/Velmora tools/"; }
    QString configFile() const { return configDir() + "trelvan.dat"; }

    // Writes a configuration file before the windows are created.
    void writeConfig(const QByteArray& body) {
        QDir().mkpath(configDir());
        QFile f(configFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(body);
    }
    QByteArray readConfig() const {
        QFile f(configFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Creates the windows as the program body does; firstShow runs the first-show steps.
    TTrvW* create(bool firstShow = true) {
        windows = createTrelvanWindows();
        if (firstShow) w()->FormShow();
        return w();
    }
    TTrvW* w() const { return windows->TrvW.get(); }
    TprefsW* prefs() const { return windows->prefsW.get(); }
    // The memos' text, with every line written so far (lines wait up to a frame for the memo).
    QString log() const {
        w()->flushLogs();
        return prefs()->txtHisto->toPlainText();
    }
    QString trace1() const {
        w()->flushLogs();
        return prefs()->Memo1->toPlainText();
    }
    QString trace2() const {
        w()->flushLogs();
        return prefs()->Memo2->toPlainText();
    }

    QTemporaryDir home;
    platform::ScriptedPrompter prompter;
    platform::RecordingBrowser browser;
    platform::RecordingLauncher launcher;
    std::unique_ptr<TrelvanWindows> windows;
};

// The items of a menu as the user sees them on opening it (submenus are filled on opening).
inline QList<QAction*> openMenu(QMenu* menu) {
    Q_EMIT menu->aboutToShow();
    return menu->actions();
}
