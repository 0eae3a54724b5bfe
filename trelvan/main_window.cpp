// Creation, first show, the closing sequence and the fatal-error restart of the main window.

#include "trelvan/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>
#include <QTimer>

#include "i18n/catalogue.h"
#include "platform/desktop.h"
#include "platform/paths.h"
#include "platform/prompter.h"
#include "trelvan/config/preferences_dialog.h"
#include "trelvan/controls/format_size.h"
#include "trelvan/controls/trv_progress.h"
#include "trelvan/controls/vl_btn.h"
#include "trelvan/main_texts.h"
#include "trelvan/service/http_thread.h"
#include "trelvan/service/machine_description.h"
#include "trelvan/update/update_check.h"

namespace trelvan {
// QStringLiteral accepts only a literal, so the build has to define each of these four macros as a
// quoted string.
QString programBuild() { return QStringLiteral(VELMORA_BUILD); }
QString programVersion() { return QStringLiteral(VELMORA_VERSION); }
QString builtInAppUrl() { return QStringLiteral(VELMORA_APP_BASE_URL); }
QString builtInWebUrl() { return QStringLiteral(VELMORA_WEB_BASE_URL); }
}  // namespace trelvan

TTrvW::TTrvW(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TrvW"));
    buildWindow();
    // Has to follow buildWindow, because it hides the queue list and gives it its model.
    FormCreate();
}

TTrvW::~TTrvW() = default;

// Passing null detaches the three logs from their memos and does nothing more.
void TTrvW::setPreferencesWindow(TprefsW* prefs) {
    prefsW_ = prefs;
    log_.setMemo(prefs ? prefs->txtHisto : nullptr);
    trace1_.setMemo(prefs ? prefs->Memo1 : nullptr);
    trace2_.setMemo(prefs ? prefs->Memo2 : nullptr);
    if (!prefs) return;
    // The debug traces are capped like the activity log.
    prefs->Memo1->setMaximumBlockCount(trelvan::ActivityLog::kMaxLines);
    prefs->Memo2->setMaximumBlockCount(trelvan::ActivityLog::kMaxLines);
    // The built-in address goes in first as the default. A stored value replaces it only if it
    // begins with "http", so an empty entry leaves the default in place.
    prefs->setAppBaseUrl(trelvan::builtInAppUrl());
    const QString u = iniProps_.value(trelvan::ConfigKey::AppUrl);
    if (u.startsWith(u"http")) prefs->setAppBaseUrl(u);
    prefs->setWebBaseUrl(webBaseUrl());
    prefs->_fillHelp();
}

void TTrvW::FormCreate() {
    state_.uploadWaitingAuth = false;
    state_.queueRestored = false;
    const QString dir = platform::localizationDir();
    const QString language = platform::detectLanguage();
    i18n::loadUnitStrings(dir + QStringLiteral("Trelvan.%s.po"), QStringLiteral("frmtest"),
                          language);
    i18n::loadUnitStrings(dir + QStringLiteral("trvprogress.%s.po"), QStringLiteral("trvprogress"),
                          language);
    // The preferences texts come from the same Trelvan catalogue as the main unit; only the unit
    // name differs.
    i18n::loadUnitStrings(dir + QStringLiteral("Trelvan.%s.po"),
                          QStringLiteral("preferencesdialog"), language);
    state_.lf.clear();
    state_.fsel.clear();
    move(50, 50);
    state_.queueExpanded = false;
    state_.resizing = false;
    ui_.gridQueue->hide();
    // _initAll
    state_.balloonPending = true;
    // Runs before openQueueStore, which creates the store in configDir_.
    _initConfigFile();
    theQ_ = std::make_unique<trelvan::UploadQueue>();
    theQ_->setSizeFormatter([](qint64 size) { return trelvan::formatSize(size); });
    ui_.gridQueue->setModel(theQ_.get());
    openQueueStore();
    state_.sessionCookies = std::make_shared<service::SessionCookies>();
}

// The queue's store holds, from the first moment, every path taken and not yet done with. What
// the previous run left in it is offered once the connection is complete (_readQ).
void TTrvW::openQueueStore() {
    queueRetryTimer_ = new QTimer(this);
    queueRetryTimer_->setInterval(5000);
    connect(queueRetryTimer_, &QTimer::timeout, this, [this] {
        // The timer keeps ticking once started, so a tick with a healthy store, or during closing,
        // must do nothing.
        if (queueStore_ && queueStore_->failing() && !closing_)
            queueStoreWritten(queueStore_->compact());
    });
    queueStore_ = std::make_unique<trelvan::QueueStore>(configDir_);
    const trelvan::QueueStore::Opened opened = queueStore_->open();
    // Taken straight after opening, before this run adds paths, so it holds only what the previous
    // run left.
    queueFileBase_ = queueStore_->lines();
    const trelvan::QueueFileRead::Status status = opened.file.status;
    // Missing is not an error: on a first start there is no queue file yet.
    if (status != trelvan::QueueFileRead::Ok && status != trelvan::QueueFileRead::Missing)
        _log(trelvan::kLogError, opened.file.error);
    if (opened.badRecords > 0)
        _log(trelvan::kLogError,
             queueStore_->journalFile() +
                 QStringLiteral(": %1 damaged record(s) left out").arg(opened.badRecords));
    if (!opened.error.isEmpty()) logFileNotSaved(queueStore_->queueFile(), opened.error);
    if (queueStore_->failing()) queueRetryTimer_->start();
}

void TTrvW::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The zero timer lets the event loop finish showing the window first. The flag is set only at
    // the end of FormShow, so a second show may queue another call.
    if (!state_.firstShowDone) QTimer::singleShot(0, this, &TTrvW::FormShow);
}

void TTrvW::FormShow() {
    if (state_.firstShowDone || closing_) return;
    const QStringList args = state_.programArgs;
    // value(0) gives an empty string when there are no arguments, so a plain start searches for
    // updates too.
    if (args.value(0) != u"QQQ") searchAutoupdate();  // its question comes later
    _readPrefs();
    _checkCommandLineParams(args);
    // Handling the arguments can end in closing, and no connection may be started after that.
    if (closing_) return;
    if (!state_.windowRestored && isVisible()) {
        raise();
        activateWindow();
    }
    // The keyboard starts at the main control: the drop target, or the connect button of the
    // no-account view (the window system's activation may have given it to another one).
    for (QWidget* first :
         {static_cast<QWidget*>(ui_.TrvProgress1), static_cast<QWidget*>(ui_.btnConnect)}) {
        // isHidden looks at the control's own state, so the choice also works while the window
        // itself is not on screen.
        if (!first->isHidden()) {
            first->setFocus(Qt::TabFocusReason);
            break;
        }
    }
    _startConnection();
    state_.firstShowDone = true;
    _log(trelvan::kLogInfo, u'v' + trelvan::programBuild() + QStringLiteral(" - ") +
                                QString::fromUtf8(machine::_getCN()) + QStringLiteral(" - ") +
                                QString::fromUtf8(machine::_getOS()));
    _log(trelvan::kLogInfo, i18n::tr(frmtest::info_config) + QStringLiteral(": ") + configDir_);
}

void TTrvW::mnuCloseClick() {
    QString text = i18n::tr(frmtest::desea_cerrar_velmora_trelvan);
    // Waiting files and a running upload are kept in the queue file and offered again at the
    // next start; the user is told so before deciding.
    if (!theQ_->isEmpty() || state_.uploadWorker) {
        text += QStringLiteral("\r\n\r\n[") +
                i18n::tr(frmtest::los_archivos_pendientes_seran_restaurados_la_proxima) +
                QStringLiteral(" \r\n") + i18n::tr(frmtest::vez_que_se_reinicie_velmora) + u']';
    }
    // Any answer other than Yes leaves the program running.
    if (platform::Prompter::instance().question(i18n::tr(frmtest::cerrar_trelvan), text) ==
        platform::Answer::Yes)
        _closeAllApp();
}

void TTrvW::closeEvent(QCloseEvent* event) {
    if (ui_.SystrayIcon) ui_.SystrayIcon->hide();
    // Returns at once if closing has already begun, and the event is accepted either way.
    _closeAllApp();
    event->accept();
}

void TTrvW::_closeAllApp() {
    if (closing_) return;
    // Set before the other steps, since quitting can send the window another close event, which
    // would start the sequence again.
    closing_ = true;
    _savePrefs();
    // The last write of the queue's store: cancelling the upload below must not take its file
    // out of it.
    _saveQ();
    if (state_.uploadWorker) {
        // Raised before the cancel, so code that runs as the worker stops already finds it set.
        state_.cancelAll = true;
        _cancelActualUpload();
    }
    if (state_.commandWorker) state_.commandWorker->Cancel();
    ui_.PingTimer->stop();
    ui_.folderHint->hide();
    if (ui_.SystrayIcon) ui_.SystrayIcon->hide();
    Q_EMIT closeRequested();
    QCoreApplication::quit();
}

void TTrvW::MAINERROR() {
    // An error during closing, or a second one while the box is open, shows no further box and
    // starts no further process.
    if (closing_) return;
    closing_ = true;
    platform::Prompter::instance().message(
        i18n::tr(frmtest::error),
        i18n::tr(frmtest::se_ha_producido_un_error_grave_trelvan_ha_de_reiniciarse),
        platform::Icon::Error);
    // Must come before the launch: with the channel still on, the new process could find this one,
    // hand over to it and end.
    Q_EMIT instanceChannelOff();
    platform::ProcessLauncher::instance().startDetached(QCoreApplication::applicationFilePath(),
                                                        {});
    QCoreApplication::quit();
}

void TTrvW::_log(const QString& kind, const QString& message) { log_.write(kind, message); }

void TTrvW::flushLogs() {
    log_.flush();
    trace1_.flush();
    trace2_.flush();
}

void TTrvW::processEventsOnce() { QCoreApplication::processEvents(); }
