/*
 * Creates the three windows, tears them down in reverse, and catches exceptions that event
 * handlers let escape. createTrelvanWindows links the preferences window into the main window, and
 * the TrelvanWindows destructor undoes that link before either of the two is deleted.
 */
#include "trelvan/trelvan_app.h"

#include <QTimer>
#include <exception>

#include "i18n/catalogue.h"
#include "platform/paths.h"
#include "trelvan/config/preferences_dialog.h"
#include "trelvan/controls/paint_pacer.h"
#include "trelvan/main_window.h"
#include "trelvan/trvo_window.h"

TrelvanApplication::TrelvanApplication(int& argc, char** argv) : QApplication(argc, argv) {}
TrelvanApplication::~TrelvanApplication() = default;

bool TrelvanApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        if (mainWindow_) {
            QPointer<TTrvW> w = mainWindow_;
            // Queued, so that MAINERROR runs from the event loop after this event has unwound; the
            // window may be gone by then, hence the second test.
            QTimer::singleShot(0, this, [w] {
                if (w) w->MAINERROR();
            });
        }
        return false;
    }
}

TrelvanWindows::~TrelvanWindows() {
    TrvO.reset();
    // TrvW is null when creation failed before the main window existed.
    if (TrvW) TrvW->setPreferencesWindow(nullptr);
    prefsW.reset();
    TrvW.reset();
}

std::unique_ptr<TrelvanWindows> createTrelvanWindows() {
    // The form translator: window texts of the detected language only.
    i18n::loadFormTexts(platform::localizationDir() + QStringLiteral("Trelvan.%s.po"),
                        platform::detectLanguage());
    auto windows = std::make_unique<TrelvanWindows>();
    windows->TrvW = std::make_unique<TTrvW>();
    new trelvan::PaintPacer(windows->TrvW.get());  // deleted with the window
    windows->TrvW->loadStore();
    windows->prefsW = std::make_unique<TprefsW>();
    windows->TrvW->setPreferencesWindow(windows->prefsW.get());
    windows->TrvO = std::make_unique<TTrvO>();
    return windows;
}
