#pragma once
// TForm1: the updater window. Shows the installed and the newest build with the changes,
// downloads the newest installer when the user presses "Actualizar", checks its minisign
// signature, starts it with "_velmprinter" and ends.
//
// The engine blocks while it fetches, so the download and the signature check run on a worker
// thread; progress and the outcome come back to the window as queued calls. "Cancelar" only flips
// the engine's cancel flag, which the transfer polls.
//
// A package waits while another installation holds the package manager ("Esperando a que termine
// otra instalación…", "Cancelar" stops the wait); once installed, the running trelvan is closed
// and the new build started (vlx::TrelvanRestart). An attempt that does not install leaves the
// window idle, saying what happened, with "Actualizar" ready to download again; its download is
// deleted at once.

#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "autoupdate/minisign_verifier.h"
#include "platform/background_task.h"
#include "vlx/update_flow.h"

class QFrame;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class TAutoUpdater;

namespace vlx {
class TrelvanRestart;
// The publisher key compiled into this build (CMake setting VELMORA_UPDATE_PUBLIC_KEY, else the
// development key).
QByteArray trustedPublicKey();
// Exactly three arguments, the first a decimal build number.
bool argumentsUsable(const QStringList& args);

// A downloaded Debian package (".deb") is installed through the package manager; any other
// installer is a program that is started with "_velmprinter".
bool isPackageFile(const QString& path);
struct InstallCommand {
    QString program;
    QStringList args;
};
// apt-get install of the package file: directly when this process runs as root, else through
// pkexec, where the desktop asks for the administrator password. vlx waits for a busy package
// manager before; apt-get still waits a little for a lock taken in between.
InstallCommand packageInstallCommand(const QString& packageFile, bool asRoot);
// What the package manager said, for the user: its error lines ("E: ...", "dpkg: ..."), else its
// last lines; its exit status when it printed nothing.
QString installerMessage(const QString& output, int status);
}  // namespace vlx

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // args: installed build, version-information address, change-log address. Runs FormCreate.
    explicit TForm1(const QStringList& args, const QByteArray& publicKey = vlx::trustedPublicKey(),
                    QWidget* parent = nullptr);
    ~TForm1() override;

    // <local application data>/Velmora tools/_nv: the download folder, beside trelvan's files.
    static QString updatesDirFor(const QString& localAppData);

    void FormCreate();
    void OKButtonClick();
    void CancelButtonClick();
    // Bytes received so far and the expected total.
    void progressHandler(qint64 received, qint64 total);

    bool downloading() const { return downloading_; }
    QString updatesDir() const { return updatesDir_; }
    TAutoUpdater* updater() const { return updater_.get(); }
    bool velmoraPrinterFound() const { return velmoraPrinter_; }
    bool waitingForPackageManager() const { return lockPoll_.isActive(); }

    // For tests: the lock files that mean "another installation runs" and how long to wait.
    void setPackageManagerWait(const QStringList& lockFiles, int limitMs);

    QFrame* Shape1 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QFrame* Bevel1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* barLabel = nullptr;
    QWidget* ButtonPanel1 = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnOK = nullptr;

Q_SIGNALS:
    // A download ended (installed, failed, refused or cancelled) and the window acted on it.
    void downloadSettled();
    // The window was closed ("Cancelar", the installer started, the close button): the program
    // ends. Emitted also when the window was hidden first, which ends no event loop by itself.
    void finished();

protected:
    void closeEvent(class QCloseEvent* event) override;
    void showEvent(class QShowEvent* event) override;

private:
    struct Outcome {
        bool cancelled = false;
        autoupdate::InstallerCheck check = autoupdate::InstallerCheck::Trusted;
        QString error;
    };
    void buildComponents();
    Outcome runDownload(const platform::BackgroundTask::Run& run);
    void downloadFinished(const Outcome& outcome);
    void startProgramInstaller();
    // The package manager: waited for while busy, then asked to install.
    void waitForPackageManager();
    bool pollPackageManager();
    void installPackage();
    void restartFinished(bool started);
    // An attempt ended: its downloads go, the window takes the look that says so.
    void endAttempt(vlx::AttemptEnd end);
    void applyLook(const vlx::WindowLook& look);
    void removeDownloads(vlx::AttemptEnd end);
    void stopWorker();
    void showError(const QString& text);

    std::unique_ptr<TAutoUpdater> updater_;
    autoupdate::MinisignVerifier verifier_;
    QString installedBuildText_;
    QString versionInfoArg_;
    QString changeLogArg_;
    QString updatesDir_;
    bool downloading_ = false;
    QString newsCaption_;
    bool velmoraPrinter_ = false;
    int progressShift_ = 0;
    qint64 progressTotal_ = -1;
    // The download, its signature check and its progress, off the window's thread.
    platform::BackgroundTask download_{this};
    bool centred_ = false;
    QStringList packageLocks_ = vlx::packageManagerLocks();
    int packageWaitLimitMs_ = 150 * 1000;
    QTimer lockPoll_;
    QElapsedTimer lockWaited_;
    QString trelvanProgram_;  // the trelvan beside this vlx, found before an update replaces it
    QString runtimeDir_;
    vlx::TrelvanRestart* restart_ = nullptr;
};
