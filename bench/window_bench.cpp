// Main-window benchmark: the real paths of TTrvW, created offscreen as the program creates it
// (private HOME and XDG folders, no first show, so no connection is attempted).
//
//   window_bench intake DIR    TTrvW::_readDirFiles(DIR): time until the queue holds every file
//                              of the tree; prints files, milliseconds, processor milliseconds
//                              (all threads), RSS before and peak
//   window_bench folders       TTrvW::_processFolders over the 10,000-folder answer (the menu
//                              ready to open); prints the median of 5 beside the JSON parse time,
//                              the time to open every submenu once (each filled on its first
//                              opening) and plain QMenu/QAction construction of the whole tree
//   window_bench link EMAIL    links the configuration of the HOME it is given (not a private
//                              one; the configuration names the service) to the account, as
//                              the user does in the preferences dialog, the password on standard
//                              input; the real program then opens its device session by itself
//
// Run with QT_QPA_PLATFORM=offscreen.
#include <sys/resource.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_memory.h"
#include "folder_answer.h"
#include "platform/prompter.h"
#include "tests/support/trvw_test_access.h"
#include "trelvan/config/preferences_dialog.h"
#include "trelvan/core/folder_tree.h"
#include "trelvan/core/service_answer.h"
#include "trelvan/main_window.h"
#include "trelvan/trelvan_app.h"

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int intake(TTrvW* w, const QString& dir) {
    qsizetype files = 0;
    for (QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
         it.hasNext(); it.next())
        ++files;
    const long before = currentRssKiB();
    const double cpu0 = cpuMs();
    const long faults0 = minorFaults();
    QElapsedTimer t;
    t.start();
    w->_readDirFiles(dir);
    const double ms = t.nsecsElapsed() / 1e6;
    const double cpu = cpuMs() - cpu0;
    const qsizetype rows = w->queue().count();
    const long faults = minorFaults() - faults0;
    std::printf(
        "window intake: files=%lld rows=%lld ms=%.1f cpu_ms=%.1f minor_faults=%ld "
        "rss_before_kib=%ld peak_rss_kib=%ld\n",
        qlonglong(files), qlonglong(rows), ms, cpu, faults, before, peakRssKiB());
    return rows == files ? 0 : 1;
}

// Opens every submenu (each is filled on its first opening, as when the user reaches it) and
// counts the items of the whole tree.
int openAll(QMenu* root) {
    int n = 0;
    std::vector<QMenu*> menus{root};
    while (!menus.empty()) {
        QMenu* menu = menus.back();
        menus.pop_back();
        Q_EMIT menu->aboutToShow();
        for (QAction* a : menu->actions()) {
            ++n;
            if (a->menu()) menus.push_back(a->menu());
        }
    }
    return n;
}

// The floor set by Qt itself: the same shape of menus and actions (same tree) built plainly,
// without icons, connections or the window's bookkeeping.
double plainMenuMs(const trelvan::FolderTree& tree) {
    QMenu root;
    QElapsedTimer t;
    t.start();
    std::vector<std::pair<int, QMenu*>> stack;
    for (int top : tree.topLevel) stack.push_back({top, &root});
    while (!stack.empty()) {
        const auto [index, menu] = stack.back();
        stack.pop_back();
        const trelvan::FolderEntry& e = tree.at(index);
        if (e.separator) {
            menu->addSeparator();
        } else if (!e.children.isEmpty()) {
            QMenu* sub = menu->addMenu(e.caption);
            for (int c : e.children) stack.push_back({c, sub});
        } else {
            menu->addAction(e.caption);
        }
    }
    return t.nsecsElapsed() / 1e6;
}

int folders(TTrvW* w) {
    const QByteArray body = bench::makeAnswer();
    std::vector<double> parse, build, all;
    int actions = 0;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer t;
        t.start();
        const trelvan::ServiceAnswer answer = trelvan::ServiceAnswer::parse(body);
        parse.push_back(t.nsecsElapsed() / 1e6);
        trvwState(w).folderVL = answer.object().value("VL").toArray();
        trvwState(w).folderTS = answer.object().value("TS").toArray();
        trvwState(w).folderPI = answer.object().value("PI").toObject();
        // As between two lists in the program: the event loop has run (the menus' posted events
        // are handled and the old menus are gone).
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        trvwState(w).lf = "1";
        trvwState(w).fsel = "9000";
        t.restart();
        w->_processFolders();
        build.push_back(t.nsecsElapsed() / 1e6);
        QCoreApplication::sendPostedEvents();
        t.restart();
        actions = openAll(trvwUi(w).popFolders);
        all.push_back(t.nsecsElapsed() / 1e6);
        std::fprintf(
            stderr,
            "round %d: menu %.1f ms, every submenu opened %.1f ms more, %d actions, %lld menus "
            "under the window, RSS %ld KiB\n",
            round + 1, build.back(), all.back(), actions,
            qlonglong(w->findChildren<QMenu*>().size()), currentRssKiB());
    }
    const double p = median(parse), b = median(build);
    const trelvan::FolderTree tree = trelvan::buildFolderTree(
        trelvan::FolderLists::fromAnswer(trelvan::ServiceAnswer::parse(body).object()), "1",
        "9000");
    std::vector<double> plain;
    for (int round = 0; round < 5; ++round) plain.push_back(plainMenuMs(tree));
    std::printf(
        "window folders: actions=%d parse_ms=%.2f menu_ms=%.2f all_opened_ms=%.2f "
        "plain_qmenu_ms=%.2f peak_rss_kib=%ld\n",
        actions, p, b, median(all), median(plain), peakRssKiB());
    return actions >= 10'000 ? 0 : 1;
}

// The preferences dialog accepted with the account and "keep me connected", then the device
// session opened; the window closes as the program does, which saves the configuration.
int link(QApplication& app, const QString& email) {
    QTextStream in(stdin);
    const QString password = in.readLine();
    auto windows = createTrelvanWindows();
    TTrvW* w = windows->TrvW.get();
    TprefsW* prefs = windows->prefsW.get();
    w->FormShow();
    QTimer::singleShot(0, prefs, [prefs, email, password] {
        prefs->pr_email->setText(email);
        prefs->pr_pass->setText(password);
        prefs->pr_savepass->setChecked(true);
        prefs->btnOKClick();
    });
    w->btnPrefsClick();
    QElapsedTimer waited;
    waited.start();
    while (!(trvwState(w).accountReady && !trvwWorkers(w).commandWorker) &&
           waited.elapsed() < 30000)
        app.processEvents(QEventLoop::WaitForMoreEvents, 50);
    const bool linked = trvwState(w).accountReady && trvwState(w).deviceLinked;
    w->_closeAllApp();
    std::printf("window link: %s\n", linked ? "linked" : "FAILED");
    return linked ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "link") == 0) {
        QApplication app(argc, argv);
        platform::ScriptedPrompter prompter;
        platform::Prompter::setInstance(&prompter);
        const int code = link(app, QString::fromLocal8Bit(argv[2]));
        platform::Prompter::setInstance(nullptr);
        return code;
    }
    QTemporaryDir home;
    for (const char* d : {"data", "config", "runtime"}) QDir(home.path()).mkpath(QLatin1String(d));
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (home.path() + "/runtime").toUtf8());
    QFile::setPermissions(home.path() + "/runtime",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::ScriptedPrompter prompter;  // any question answers with its default
    platform::Prompter::setInstance(&prompter);
    const QStringList args = app.arguments();
    int code = 2;
    {
        auto windows = createTrelvanWindows();
        TTrvW* w = windows->TrvW.get();
        if (args.value(1) == "intake" && args.size() == 3)
            code = intake(w, args[2]);
        else if (args.value(1) == "folders")
            code = folders(w);
        else
            std::fprintf(stderr, "usage: window_bench intake DIR | folders | link EMAIL\n");
    }
    platform::Prompter::setInstance(nullptr);
    return code;
}
