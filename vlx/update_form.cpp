/*
 * Runs the update window from the version question to the installed package. OKButtonClick()
 * starts a worker in which runDownload() fetches the installer and checks its signature; the
 * Outcome comes to downloadFinished(), which shows a failure, starts a program installer or waits
 * for the package locks before installPackage(). Failed and cancelled attempts go through
 * lookAfter() and applyLook(), so the window can be used again. downloading_ tells whether a
 * result still counts. updater_ is shared with the worker, so the worker must be stopped before
 * updater_ is released or asked for another download.
 */
#include "vlx/update_form.h"

#include <unistd.h>

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPrinterInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSvgRenderer>
#include <atomic>
#include <utility>

#include "autoupdate/autoupdate_texts.h"
#include "autoupdate/autoupdater.h"
#include "autoupdate/http_client.h"
#include "autoupdate/update_error.h"
#include "i18n/catalogue.h"
#include "platform/desktop.h"
#include "platform/paths.h"
#include "platform/prompter.h"
#include "vlx/progress_percent.h"
#include "vlx/trelvan_restart.h"
#include "vlx/vlx_texts.h"

// The artwork lives in this static library: its resources need an explicit start.
static void initVlxResources() { Q_INIT_RESOURCE(vlx); }

namespace {
const QString kCrLf = QStringLiteral("\r\n");

QFont smallFont(QFont f) {
    f.setPixelSize(11);
    return f;
}

QPixmap artwork(const QSize& size) {
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/vlx/artwork.svg"));
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}
}  // namespace

namespace vlx {
QByteArray trustedPublicKey() { return QByteArrayLiteral(VLX_UPDATE_PUBLIC_KEY); }

// Accepts exactly three arguments with a decimal integer first; the constructor reads them as
// installed build, version information and change log. The last two are not examined here, so "120
// a b" passes and "1.20 a b" does not.
bool argumentsUsable(const QStringList& args) {
    if (args.size() != 3) return false;
    bool ok = false;
    args.at(0).toInt(&ok, 10);
    return ok;
}

bool isPackageFile(const QString& path) {
    return path.endsWith(QStringLiteral(".deb"), Qt::CaseInsensitive);
}

InstallCommand packageInstallCommand(const QString& packageFile, bool asRoot) {
    // An absolute path tells apt-get that it names a file, not a package of the archive.
    const QStringList aptArgs{QStringLiteral("-o"), QStringLiteral("DPkg::Lock::Timeout=30"),
                              QStringLiteral("install"), QStringLiteral("-y"),
                              QFileInfo(packageFile).absoluteFilePath()};
    if (asRoot) return {QStringLiteral("apt-get"), aptArgs};
    return {QStringLiteral("pkexec"), QStringList{QStringLiteral("apt-get")} + aptArgs};
}

// Cuts the package manager's output down to what a message box can show: the lines that begin like
// an error if there are such, otherwise the last lines, otherwise the exit status alone. Lines are
// trimmed first, so an indented "E:" line is recognised too.
QString installerMessage(const QString& output, int status) {
    QStringList lines;
    for (const QString& line : output.split(u'\n')) {
        const QString text = line.trimmed();
        if (!text.isEmpty()) lines.append(text);
    }
    QStringList errors;
    for (const QString& line : std::as_const(lines))
        if (line.startsWith(QStringLiteral("E:")) || line.startsWith(QStringLiteral("dpkg:")) ||
            line.startsWith(QStringLiteral("Error")))
            errors.append(line);
    constexpr int kLastLines = 8;
    if (errors.isEmpty()) errors = lines.mid(qMax(0, int(lines.size()) - kLastLines));
    if (errors.isEmpty()) return QStringLiteral("apt-get: ") + QString::number(status);
    return errors.join(QStringLiteral("\r\n"));
}
}  // namespace vlx

TForm1::TForm1(const QStringList& args, const QByteArray& publicKey, QWidget* parent)
    : QWidget(parent),
      verifier_(publicKey),
      trelvanProgram_(vlx::trelvanProgram()),
      runtimeDir_(platform::runtimeDir()) {
    // Has to come before buildComponents(), which loads the icon and the artwork from these
    // resources.
    initVlxResources();
    lockPoll_.setInterval(500);
    connect(&lockPoll_, &QTimer::timeout, this, [this] { pollPackageManager(); });
    installedBuildText_ = args.value(0);
    versionInfoArg_ = args.value(1);
    changeLogArg_ = args.value(2);
    buildComponents();
    FormCreate();
}

TForm1::~TForm1() {
    downloading_ = false;  // a running transfer is cancelled, not awaited
    // The worker uses this object and updater_, so it must have ended before the members are
    // destroyed.
    stopWorker();
}

void TForm1::buildComponents() {
    setWindowTitle(i18n::formText("TForm1", "TForm1", "Caption", "Velmora tools"));
    // CustomizeWindowHint drops the default frame buttons, so only those named here remain: no
    // minimise or maximise on a window of fixed size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(448, 270);
    setWindowIcon(QIcon(QStringLiteral(":/vlx/artwork.svg")));

    Shape1 = new QFrame(this);
    Shape1->setGeometry(0, 0, 448, 237);
    Shape1->setAutoFillBackground(true);
    QPalette band = Shape1->palette();
    band.setColor(QPalette::Window, Qt::white);
    Shape1->setPalette(band);

    Image1 = new QLabel(this);
    Image1->setGeometry(0, 0, 121, 235);
    Image1->setPixmap(artwork(Image1->size()));

    Label2 =
        new QLabel(i18n::formText("TForm1", "Label2", "Caption", "Actualizar Velmora tools"), this);
    QFont bold = Label2->font();
    bold.setBold(true);
    Label2->setFont(bold);
    Label2->move(145, 7);
    Label2->adjustSize();

    Label4 = new QLabel(
        i18n::formText("TForm1", "Label4", "Caption", "La versión actual instalada es: v"), this);
    Label4->setFont(smallFont(Label4->font()));
    Label4->move(145, 26);

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setGeometry(144, 48, 274, 144);
    // Children sit in the box's client area, below its top frame line.
    const int top = 8;
    Label5 = new QLabel(
        i18n::formText("TForm1", "Label5", "Caption", "Nueva versión disponible: v"), GroupBox1);
    Label5->setFont(smallFont(Label5->font()));
    QPalette red = Label5->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    Label5->setPalette(red);
    Label5->move(8, top - 2);
    Bevel1 = new QFrame(GroupBox1);
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(5, top + 15, 261, 2);
    Label3 = new QLabel(GroupBox1);
    Label3->setGeometry(8, top + 23, 259, 101);
    Label3->setWordWrap(true);
    Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The change list is published text: shown as it is, never read as markup.
    Label3->setTextFormat(Qt::PlainText);
    Label3->setFont(smallFont(Label3->font()));

    Label1 = new QLabel(this);
    Label1->move(50, 33);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setGeometry(145, 207, 243, 14);
    ProgressBar1->setTextVisible(true);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->hide();
    barLabel = new QLabel(this);
    barLabel->setFont(smallFont(barLabel->font()));
    barLabel->setGeometry(392, 207 + (14 - 14) / 2, 48, 14);
    barLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    ButtonPanel1 = new QWidget(this);
    ButtonPanel1->setGeometry(1, 240, 447, 32);
    btnCancel =
        new QPushButton(i18n::formText("TForm1", "btnCancel", "Caption", "Cancelar"), ButtonPanel1);
    btnCancel->setGeometry(296, 2, 64, 24);
    btnOK =
        new QPushButton(i18n::formText("TForm1", "btnOK", "Caption", "Actualizar"), ButtonPanel1);
    btnOK->setGeometry(366, 2, 75, 24);
    btnOK->setDefault(true);
    connect(btnCancel, &QPushButton::clicked, this, &TForm1::CancelButtonClick);
    connect(btnOK, &QPushButton::clicked, this, &TForm1::OKButtonClick);

    // The components carry their design names.
    const std::pair<QObject*, QString> names[] = {
        {this, QStringLiteral("Form1")},          {Label1, QStringLiteral("Label1")},
        {Label2, QStringLiteral("Label2")},       {Label3, QStringLiteral("Label3")},
        {Label4, QStringLiteral("Label4")},       {Label5, QStringLiteral("Label5")},
        {GroupBox1, QStringLiteral("GroupBox1")}, {ProgressBar1, QStringLiteral("ProgressBar1")},
        {barLabel, QStringLiteral("barLabel")},   {btnCancel, QStringLiteral("btnCancel")},
        {btnOK, QStringLiteral("btnOK")}};
    for (const auto& [object, name] : names) object->setObjectName(name);
}

QString TForm1::updatesDirFor(const QString& localAppData) {
    // trelvan's own folder (its configuration and queue live there too).
    QString base = localAppData;
    // A trailing slash in the argument is not doubled: "/d" and "/d/" both give "/d/Velmora
    // tools/_nv".
    if (!base.endsWith(u'/')) base += u'/';
    return base + QStringLiteral("Velmora tools/_nv");
}

namespace {
// The download folder is private: only its owner may read, write or enter it, so nobody else can
// swap the installer between its check and its start.
bool makePrivateDir(const QString& dir) {
    constexpr auto ownerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QFileInfo info(dir);
    if (info.isDir() && !info.isSymLink()) return QFile::setPermissions(dir, ownerOnly);
    // A link is refused even when its target is a folder, since the downloads would land wherever
    // it points. exists() follows links and is false for a dangling one, hence the second test.
    if (info.exists() || info.isSymLink()) return false;
    // mkpath() makes only the parents; the last folder is created private from the start rather
    // than narrowed afterwards. A failed mkpath() shows up as a failed mkdir().
    QDir().mkpath(QFileInfo(dir).path());
    return QDir().mkdir(dir, ownerOnly);
}
}  // namespace

void TForm1::showError(const QString& text) {
    platform::Prompter::instance().message(windowTitle(), text, platform::Icon::Error);
}

void TForm1::FormCreate() {
    updatesDir_ = updatesDirFor(platform::localAppDataDir());
    if (!makePrivateDir(updatesDir_))
        platform::Prompter::instance().message(
            windowTitle(),
            i18n::tr(vlx::texts::error_creando_directorio_actualizaciones) + updatesDir_,
            platform::Icon::None);

    updater_ =
        std::make_unique<TAutoUpdater>(installedBuildText_.toInt(), versionInfoArg_, changeLogArg_);
    Label4->setText(Label4->text() + installedBuildText_);
    Label4->adjustSize();

    if (updater_->hasNewVersion()) {
        try {
            Label3->setText(updater_->changeText());
        } catch (const autoupdate::UpdateError& e) {
            showError(e.message());
            return;
        }
        Label5->setText(Label5->text() + QString::number(updater_->newestVersion()));
        // Kept so that a look without a state text, as after a cancel, can put the caption back
        // once Label5 has shown other messages.
        newsCaption_ = Label5->text();
    } else {
        Label3->setText(i18n::tr(vlx::texts::no_hay_actualizaciones_disponibles) + kCrLf);
        Bevel1->hide();
        Label5->hide();
        ProgressBar1->hide();
        btnOK->setEnabled(false);
    }
    Label5->adjustSize();
}

void TForm1::setPackageManagerWait(const QStringList& lockFiles, int limitMs) {
    packageLocks_ = lockFiles;
    packageWaitLimitMs_ = limitMs;
}

void TForm1::OKButtonClick() {
    stopWorker();  // a cancelled transfer that is still winding down
    btnOK->setEnabled(false);
    downloading_ = true;
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    barLabel->clear();
    if (!updater_->hasNewVersion()) {
        endAttempt(vlx::AttemptEnd::NoNewerVersion);
        return;
    }
    Label5->setText(i18n::tr(vlx::texts::descargando_version) +
                    QString::number(updater_->newestVersion()));
    Label5->adjustSize();
    // The reset makes the first total of this attempt count as changed, so progressHandler() sets
    // the bar's maximum afresh even if the size is the same as last time.
    progressTotal_ = -1;
    download_.start([this](const platform::BackgroundTask::Run& run) { return runDownload(run); },
                    [this](const Outcome& outcome) { downloadFinished(outcome); });
}

// Runs on the worker, so it touches no widget and reports by its return value or through
// run.post(). Exceptions end here and become outcome.error. A cancel can show up as a normal
// return or as an UpdateError, so cancelled() is read on both paths.
TForm1::Outcome TForm1::runDownload(const platform::BackgroundTask::Run& run) {
    Outcome outcome;
    auto lastShown = std::make_shared<std::atomic<int>>(-1);
    const autoupdate::ProgressCallback onProgress = [this, &run, lastShown](qint64 got,
                                                                            qint64 total) {
        // One queued call per visible change keeps the event queue short.
        const int shown = vlx::percentOf(got, total);
        // exchange() stores the new percentage and returns the former one, so 10.2 and 10.9
        // percent both give 10 and the second report is dropped. A report with got equal to total
        // passes in any case, so the bar reaches its end.
        if (lastShown->exchange(shown) == shown && got != total) return;
        run.post([this, got, total] { progressHandler(got, total); });
    };
    try {
        updater_->downloadInstaller(updatesDir_, onProgress);
        if (updater_->cancelled()) {
            outcome.cancelled = true;
        } else {
            // The signature must be the publisher's, and its trusted comment must name the build
            // being installed and the file downloaded, newer than the installed build.
            autoupdate::HttpClient http;
            const autoupdate::ExpectedInstaller expected{updater_->newestVersion(),
                                                         updater_->installerFileName(),
                                                         updater_->currentVersion()};
            outcome.check = autoupdate::verifyInstallerSignature(
                http, updater_->installerUrl(), updater_->installerPath(), verifier_, expected);
        }
    } catch (const autoupdate::UpdateError& e) {
        outcome.error = e.message();
        outcome.cancelled = updater_->cancelled();
    } catch (const std::exception& e) {
        outcome.error = QString::fromUtf8(e.what());
    }
    return outcome;
}

void TForm1::downloadFinished(const Outcome& outcome) {
    // The second condition catches a result that was already on its way when the window was reset:
    // applyLook() clears downloading_, so even a completed and verified download is then
    // discarded.
    if (outcome.cancelled || !downloading_) {
        // The cancel handler has reset the window already; the partial download goes.
        removeDownloads(vlx::AttemptEnd::Cancelled);
        Q_EMIT downloadSettled();
        return;
    }
    if (!outcome.error.isEmpty()) {
        showError(outcome.error);
        endAttempt(vlx::AttemptEnd::DownloadFailed);
        return;
    }
    // Noted for the installer's sake; it gets "_velmprinter" either way.
    const QStringList printers = QPrinterInfo::availablePrinterNames();
    velmoraPrinter_ = std::any_of(printers.cbegin(), printers.cend(), [](const QString& name) {
        return name.contains(QStringLiteral("Velmora"), Qt::CaseSensitive);
    });
    if (outcome.check != autoupdate::InstallerCheck::Trusted) {
        const i18n::Text& why = outcome.check == autoupdate::InstallerCheck::NotNewer
                                    ? vlx::texts::version_firmada_no_mas_reciente
                                : outcome.check == autoupdate::InstallerCheck::OtherInstaller
                                    ? vlx::texts::instalador_firmado_de_otra_version
                                    : vlx::texts::firma_no_valida;
        // The refused file goes before the user reads why: nothing can run it afterwards.
        removeDownloads(vlx::AttemptEnd::Refused);
        showError(i18n::tr(autoupdate::texts::no_se_puede_descargar) + kCrLf + i18n::tr(why));
        endAttempt(vlx::AttemptEnd::Refused);
        return;
    }
    platform::Prompter::instance().message(
        windowTitle(),
        i18n::tr(vlx::texts::actualizacion_descargada_correctamente) + kCrLf +
            i18n::tr(vlx::texts::se_procedera_a_la_reinstalacion),
        platform::Icon::None);
    if (vlx::isPackageFile(updater_->installerPath())) {
        waitForPackageManager();
        return;
    }
    hide();
    startProgramInstaller();
    endAttempt(vlx::AttemptEnd::InstallerStarted);
    close();
}

void TForm1::startProgramInstaller() {
    const QString path = updater_->installerPath();
    // Runnable by its owner only.
    QFile::setPermissions(path,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!platform::ProcessLauncher::instance().startDetached(path,
                                                             {QStringLiteral("_velmprinter")}))
        showError(i18n::tr(vlx::texts::no_se_pudo_iniciar_instalador) + path);
}

void TForm1::waitForPackageManager() {
    lockWaited_.start();
    // Tried at once so that free locks cause no half second of delay. A true result means
    // installPackage() has already run, so the waiting look must not be put on the window any
    // more.
    if (pollPackageManager()) return;
    // Another installation runs (often at log-in, when updates are offered): the window says so
    // and "Cancelar" stops waiting.
    Label5->setText(i18n::tr(vlx::texts::esperando_otra_instalacion));
    Label5->adjustSize();
    ProgressBar1->setRange(0, 0);  // busy, without an end in sight
    ProgressBar1->show();
    barLabel->clear();
    btnOK->setEnabled(false);
    lockPoll_.start();
}

// Returns true once it has handed over to installPackage(), whether the locks came free or the
// limit was reached; false means the wait goes on. Another process may still take a lock after
// this look, and apt-get then waits up to 30 seconds through its own lock timeout.
bool TForm1::pollPackageManager() {
    const vlx::LockWait step = vlx::lockWaitStep(vlx::packageManagerBusy(packageLocks_),
                                                 lockWaited_.elapsed(), packageWaitLimitMs_);
    if (step == vlx::LockWait::Wait) return false;
    // Stopped before installing, so no further tick can start a second installation while the
    // first one shows a message.
    lockPoll_.stop();
    installPackage();
    return true;
}

void TForm1::installPackage() {
    const QString path = updater_->installerPath();
    hide();
    // The package manager reads the file as root; it stays private to its owner.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const vlx::InstallCommand command = vlx::packageInstallCommand(path, ::geteuid() == 0);
    QString output;
    const int status =
        platform::ProcessLauncher::instance().run(command.program, command.args, &output);
    if (status != 0) {
        // Undoes the hide() above; endAttempt() then deletes the package and enables a new
        // attempt.
        show();
        showError(i18n::tr(vlx::texts::no_se_pudo_instalar) + kCrLf +
                  vlx::installerMessage(output, status));
        endAttempt(vlx::AttemptEnd::InstallFailed);
        return;
    }
    // Called directly and not through endAttempt(), because on this path downloadSettled() is left
    // to restartFinished().
    removeDownloads(vlx::AttemptEnd::Installed);
    if (vlx::afterInstall(true, updater_->restartNeeded()) == vlx::AfterInstall::LeaveTrelvan) {
        restartFinished(true);
        return;
    }
    restart_ = new vlx::TrelvanRestart(trelvanProgram_, runtimeDir_, this);
    // Connected before start(), which emits finished() before returning when no trelvan runs or
    // the close request cannot be sent.
    connect(restart_, &vlx::TrelvanRestart::finished, this, &TForm1::restartFinished);
    restart_->start();
}

// A false result concerns only the restart: the package is installed by now, so the user gets a
// message and the window closes as it does after a success.
void TForm1::restartFinished(bool started) {
    if (!started)
        platform::Prompter::instance().message(
            windowTitle(), i18n::tr(vlx::texts::reinicie_velmora_trelvan), platform::Icon::None);
    downloading_ = false;
    Q_EMIT downloadSettled();
    // closeEvent() accepts this because TrelvanRestart has stopped its timer, or never started it,
    // before emitting finished().
    close();
}

// Keeps a fixed order: files first, then the window, then the signal, so a receiver of
// downloadSettled() finds both already dealt with. The two successful ends leave the window as it
// is, since it is about to close.
void TForm1::endAttempt(vlx::AttemptEnd end) {
    removeDownloads(end);
    if (end != vlx::AttemptEnd::Installed && end != vlx::AttemptEnd::InstallerStarted)
        applyLook(vlx::lookAfter(end));
    Q_EMIT downloadSettled();
}

void TForm1::applyLook(const vlx::WindowLook& look) {
    // The looks from lookAfter() all carry false here, which makes downloadFinished() drop a late
    // result and progressHandler() ignore queued calls.
    downloading_ = look.downloading;
    btnOK->setEnabled(look.updateEnabled);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setVisible(look.progressVisible);
    progressTotal_ = -1;
    barLabel->clear();
    if (look.state) {
        QString text = i18n::tr(*look.state);
        if (look.withBuild) text += QString::number(updater_->newestVersion());
        Label5->setText(text);
    } else {
        Label5->setText(newsCaption_);
    }
    Label5->adjustSize();
    Label5->show();
}

void TForm1::removeDownloads(vlx::AttemptEnd end) {
    const QDir dir(updatesDir_);
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    const QString current = updater_ ? QFileInfo(updater_->installerPath()).fileName() : QString();
    for (const QString& name : vlx::downloadsToRemove(files, current, end))
        QFile::remove(dir.filePath(name));
}

void TForm1::progressHandler(qint64 received, qint64 total) {
    // Calls queued by run.post() can arrive after a cancel; drawing them would fill the bar that
    // applyLook() has just reset.
    if (!downloading_) return;
    if (total != progressTotal_) {
        progressTotal_ = total;
        // For a total of 5,000,000,000 the shift is 2, as one halving still exceeds the int range,
        // and the maximum becomes 1,250,000,000. With 2,500,000,000 bytes received the value is
        // 625,000,000, half of the bar. Value and maximum must use the same shift.
        progressShift_ = vlx::progressShift(total);
        ProgressBar1->setMaximum(int(total >> progressShift_));
    }
    ProgressBar1->setValue(int(qBound<qint64>(0, received, total) >> progressShift_));
    if (total != 0)
        barLabel->setText(u' ' + QString::number(vlx::percentOf(received, total)) + u'%');
    else
        barLabel->clear();
}

void TForm1::CancelButtonClick() {
    // Tested first because downloading_ is still true during the lock wait and would bring up the
    // question about a running download below.
    if (lockPoll_.isActive()) {
        // Waiting for the package manager: nothing runs yet, the wait simply stops.
        lockPoll_.stop();
        endAttempt(vlx::AttemptEnd::Cancelled);
        return;
    }
    if (restart_ && restart_->active()) return;  // installed: trelvan is being restarted
    if (downloading_) {
        if (platform::Prompter::instance().question(
                i18n::tr(vlx::texts::velmora_trelvan),
                i18n::tr(vlx::texts::desea_cancelar_actualizacion)) != platform::Answer::Yes)
            return;
        // Only asks the engine to stop. The worker may need a while, so the window is reset now
        // and downloadFinished() drops the outcome later; a new attempt started before that waits
        // in stopWorker().
        updater_->cancelDownload();
        applyLook(vlx::lookAfter(vlx::AttemptEnd::Cancelled));
        return;
    }
    hide();
    close();
    stopWorker();
    // Released last, as the worker may call it until stopWorker() has returned.
    updater_.reset();
}

void TForm1::stopWorker() {
    // A transfer that is still running must stop now (the user cancelled it or the window
    // goes): the engine is told, then the worker is awaited and its outcome dropped.
    if (!download_.isRunning()) return;
    // With downloading_ still true the engine is not told, so callers that mean to cancel clear
    // the flag first, as closeEvent() and the destructor do.
    if (!downloading_ && updater_) updater_->cancelDownload();
    download_.stop();
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (restart_ && restart_->active()) {
        event->ignore();  // the installed build is being started: vlx ends when that is done
        return;
    }
    lockPoll_.stop();
    downloading_ = false;
    stopWorker();
    event->accept();
    Q_EMIT finished();
}

void TForm1::showEvent(QShowEvent* event) {
    // Centred on the first show only: installPackage() hides the window and may show it again, and
    // it should then stay where the user moved it.
    if (!centred_) {
        centred_ = true;
        if (QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    QWidget::showEvent(event);
}
