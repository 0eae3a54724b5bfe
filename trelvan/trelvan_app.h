#pragma once
// The program body of trelvan: the application object with its program-wide failure handler,
// the single-instance channel and the three windows, created in order.

#include <QApplication>
#include <QPointer>
#include <memory>

class TTrvW;
class TprefsW;
class TTrvO;
namespace trelvan {
class InstanceChannel;
}

class TrelvanApplication : public QApplication {
    Q_OBJECT
public:
    TrelvanApplication(int& argc, char** argv);
    ~TrelvanApplication() override;
    // A failure that escapes an event handler ends here and goes to the main window's
    // fatal-error handler.
    bool notify(QObject* receiver, QEvent* event) override;
    void setMainWindow(TTrvW* w) { mainWindow_ = w; }

private:
    QPointer<TTrvW> mainWindow_;
};

// The three windows of the program, created in order: TTrvW, TprefsW, TTrvO.
struct TrelvanWindows {
    std::unique_ptr<TTrvW> TrvW;
    std::unique_ptr<TprefsW> prefsW;
    std::unique_ptr<TTrvO> TrvO;
    ~TrelvanWindows();
};

// Unit initialisation and window creation (everything of the program body but the message
// loop). Loads the catalogues for the detected language.
std::unique_ptr<TrelvanWindows> createTrelvanWindows();
