// trelvan: the tray uploader.

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

#include "i18n/catalogue.h"
#include "platform/desktop.h"
#include "platform/named_lock.h"
#include "platform/paths.h"
#include "platform/private_files.h"
#include "platform/prompter.h"
#include "platform/qt_prompter.h"
#include "platform/termination_signals.h"
#include "platform/window_activation.h"
#include "trelvan/core/instance_channel.h"
#include "trelvan/core/launch_token.h"
#include "trelvan/main_texts.h"
#include "trelvan/main_window.h"
#include "trelvan/service/http_post.h"
#include "trelvan/trelvan_app.h"
#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif

#include <cstdio>
#include <cstring>

namespace {

// This start's arguments, paths made absolute: the running instance has another working
// directory, and a path stored for a later run must not depend on the folder it starts in.
QStringList absoluteArguments() {
    QStringList args = QCoreApplication::arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if ((i == 0 && args[i] == u"QQQ") || args[i].isEmpty()) continue;
        args[i] = QFileInfo(args[i]).absoluteFilePath();
    }
    return args;
}

// A start that shows no window reports on standard error, in the user's language, and names
// the files it could not hand over. Exit code 1.
int reportUndelivered(const i18n::Text& reason, const QStringList& args) {
    i18n::loadUnitStrings(platform::localizationDir() + QStringLiteral("Trelvan.%s.po"),
                          QStringLiteral("frmtest"), platform::detectLanguage());
    QString text = i18n::tr(reason);
    if (text.contains(u"%1")) text = text.arg(trelvan::dataFolderPath());
    text += u'\n';
    for (const QString& arg : args) text += arg + u'\n';
    std::fputs(text.toLocal8Bit().constData(), stderr);
    return 1;
}

// launchToken: the token of a start from a menu or dock; the running program brings its window
// back with it.
int handOver(trelvan::InstanceChannel& channel, const QString& launchToken,
             const i18n::Text& failure = frmtest::no_se_pudo_entregar_la_lista_a_trelvan) {
    const QStringList args = absoluteArguments();
    QStringList sent = args;
    if (!launchToken.isEmpty()) sent << trelvan::launchtoken::marker(launchToken);
    if (channel.send(sent)) return 0;
    return reportUndelivered(failure, args);
}

// Whether a window system is there to show the program on: a platform named explicitly, or an
// X11 or Wayland display.
bool displayAvailable(int argc, char** argv) {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (!qEnvironmentVariableIsEmpty(name)) return true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // "trelvan --version" alone names the release and ends, without a display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("trelvan %s\n", trelvan::programVersion().toUtf8().constData());
        return 0;
    }
    // Read before the application connects to the display, which takes it out of the
    // environment.
    const QString launchToken = platform::launchToken();
    service::HttpGlobal http;
    QApplication::setApplicationName(QString::fromUtf16(trelvan::kApplicationName));
    QApplication::setApplicationDisplayName(QString::fromUtf16(trelvan::kApplicationName));
    QApplication::setDesktopFileName(QStringLiteral("es.velmora.Trelvan"));

    // A running Trelvan takes this start's arguments; this process then shows nothing. The role
    // is decided before any GUI exists: a later start may come from a terminal over SSH, a script
    // or a print job, with no display at all, and hands its files over with Qt Core alone.
    // Besides the runtime folder's channel, the data folder's: one program per data folder,
    // also for a start whose runtime folder differs (no XDG_RUNTIME_DIR, another TMPDIR).
    using Role = trelvan::InstanceChannel::Role;
    trelvan::InstanceChannel channel(platform::runtimeDir());
    const Role role = channel.claim();
    platform::makePrivateDir(trelvan::dataFolderPath());
    const std::unique_ptr<trelvan::InstanceChannel> dataChannel =
        trelvan::InstanceChannel::forDataFolder(trelvan::dataFolderPath());
    const Role dataRole = role == Role::Secondary ? Role::Unguarded : dataChannel->claim();
    if (role == Role::Secondary || dataRole == Role::Secondary || !displayAvailable(argc, argv)) {
        QCoreApplication core(argc, argv);
        if (role == Role::Secondary) return handOver(channel, launchToken);
        channel.stop();
        if (dataRole == Role::Secondary)
            return handOver(*dataChannel, launchToken,
                            frmtest::otro_trelvan_usa_la_carpeta_de_datos);
        dataChannel->stop();
        const QStringList args = absoluteArguments();
        if (args.value(0) == u"QQQ") return 0;  // nothing runs that could be closed
        return reportUndelivered(frmtest::trelvan_no_puede_abrirse_sin_pantalla, args);
    }

    TrelvanApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    platform::QtPrompter prompter;
    platform::Prompter::setInstance(&prompter);
    if (channel.serve() == Role::Secondary) {
        dataChannel->stop();
        return handOver(channel, launchToken);
    }
    dataChannel->serve();

    // The requests to end that come as signals: SIGTERM from a service manager and at the end
    // of the desktop session, SIGHUP when the session or the terminal goes away, SIGINT from
    // Ctrl+C. Taken from here on, so that one arriving while the windows are made is not lost.
    platform::TerminationSignals endSignals;
    QPointer<TTrvW> mainWindow;
    bool endRequested = false;
    QObject::connect(&endSignals, &platform::TerminationSignals::received, &app, [&] {
        if (mainWindow)
            mainWindow->_closeAllApp();
        else
            endRequested = true;
    });

    i18n::loadQtTranslations(platform::detectLanguage());
    auto windows = createTrelvanWindows();
    TTrvW* w = windows->TrvW.get();
    mainWindow = w;
    w->setProgramArgs(absoluteArguments());
    app.setMainWindow(w);
    platform::NamedLock mutex(QStringLiteral("26us10i-VelmoraTrelvan-698a869076e3"));
    for (trelvan::InstanceChannel* c : {&channel, dataChannel.get()}) {
        c->setRecorder([w](const QStringList& args) { return w->recordHandedOver(args); });
        QObject::connect(c, &trelvan::InstanceChannel::otherInstance, w,
                         &TTrvW::uInstanceOtherInstance);
        QObject::connect(w, &TTrvW::instanceChannelOff, c, &trelvan::InstanceChannel::stop);
    }

    // Every way out of the message loop runs the closing sequence, which saves the window's
    // placement and the queue (it runs once; the fatal-error path has already marked it done).
    if (endRequested) {
        w->_closeAllApp();
        return 0;
    }
#if QT_CONFIG(sessionmanager)
    QObject::connect(&app, &QGuiApplication::commitDataRequest, w,
                     [w](QSessionManager&) { w->_closeAllApp(); });
#endif
    QObject::connect(&app, &QCoreApplication::aboutToQuit, w, &TTrvW::_closeAllApp);

    w->show();
    return app.exec();
}
