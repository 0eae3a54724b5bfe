// trelvan: the tray uploader.

#include "i18n/catalogue.h"
#include "platform/desktop.h"
#include "platform/named_lock.h"
#include "platform/paths.h"
#include "platform/prompter.h"
#include "platform/qt_prompter.h"
#include "platform/window_activation.h"
#include "trelvan/core/instance_channel.h"
#include "trelvan/core/launch_token.h"
#include "trelvan/main_window.h"
#include "trelvan/service/http_post.h"
#include "trelvan/trelvan_app.h"

#include <QFileInfo>

int main(int argc, char** argv) {
    // Read before the application connects to the display, which takes it out of the
    // environment.
    const QString launchToken = platform::launchToken();
    service::HttpGlobal http;
    QApplication::setApplicationName(QString::fromUtf16(trelvan::kApplicationName));
    QApplication::setApplicationDisplayName(QString::fromUtf16(trelvan::kApplicationName));
    QApplication::setDesktopFileName(QStringLiteral("es.velmora.Trelvan"));
    TrelvanApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    platform::QtPrompter prompter;
    platform::Prompter::setInstance(&prompter);

    // A running Trelvan takes this start's arguments; this process then shows nothing.
    trelvan::InstanceChannel channel(platform::runtimeDir());
    const bool secondary = channel.start() == trelvan::InstanceChannel::Role::Secondary;
    if (secondary) {
        // The running instance has another working directory: relative paths travel absolute.
        QStringList args = QApplication::arguments().mid(1);
        for (qsizetype i = 0; i < args.size(); ++i) {
            if ((i == 0 && args[i] == u"QQQ") || args[i].isEmpty()) continue;
            args[i] = QFileInfo(args[i]).absoluteFilePath();
        }
        // Started from a menu or dock: the running program brings its window back with the
        // launcher's token.
        if (!launchToken.isEmpty()) args << trelvan::launchtoken::marker(launchToken);
        channel.send(args);
        return 0;
    }

    i18n::loadQtTranslations(platform::detectLanguage());
    auto windows = createTrelvanWindows();
    TTrvW* w = windows->TrvW.get();
    w->programArgs = QApplication::arguments().mid(1);
    app.setMainWindow(w);
    platform::NamedLock mutex(QStringLiteral("26us10i-VelmoraTrelvan-698a869076e3"));
    QObject::connect(&channel, &trelvan::InstanceChannel::otherInstance, w,
                     &TTrvW::uInstanceOtherInstance);
    QObject::connect(w, &TTrvW::instanceChannelOff, &channel, &trelvan::InstanceChannel::stop);
    w->show();
    return app.exec();
}
