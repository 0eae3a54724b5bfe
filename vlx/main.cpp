// vlx: the updater. Started by trelvan with the installed build and the two document addresses.

#include <QApplication>

#include "i18n/catalogue.h"
#include "platform/paths.h"
#include "platform/qt_prompter.h"
#include "vlx/update_form.h"

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    if (!vlx::argumentsUsable(args)) return 0;  // anything but "build url url": no window, no word

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vlx"));

    // Spanish keeps the built-in texts; every other language reads the English catalogue.
    QString language = platform::detectLanguage();
    if (language.isEmpty()) language = QStringLiteral("en");
    const QString catalogue = platform::localizationDir() + QStringLiteral("vlx.%s.po");
    for (const QString& unit : {QStringLiteral("vlxupdate"), QStringLiteral("autoupdate")})
        i18n::loadUnitStrings(catalogue, unit, language, language);
    i18n::loadFormTexts(catalogue, language);
    i18n::loadQtTranslations(language);

    platform::QtPrompter prompter;
    platform::Prompter::setInstance(&prompter);

    TForm1 form(args);
    // The window hides itself before it closes (so that the installer starts unobstructed), and a
    // hidden window's closing ends no event loop: the program ends on the window's word.
    QObject::connect(&form, &TForm1::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    form.show();
    return app.exec();
}
