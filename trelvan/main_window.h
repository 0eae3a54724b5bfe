#pragma once
// TTrvW, the main window and the hub of the program: it owns the state of every part (flags,
// the queue, the cookie jar, the two worker slots, the command codes, the target folder) and
// runs their operations on the main thread. Its code is split by area:
//   main_window.cpp              creation, first show, closing, fatal-error restart
//   main_window_presentation.cpp dragging, tray, balloon, information line, grow and shrink
//   main_window_prefs.cpp        configuration store, preferences dialog
//   main_window_connection.cpp   registration, device sessions, login, status views
//   main_window_commands.cpp     commands and their answers
//   main_window_queue.cpp        the upload queue and its file
//   main_window_intake.cpp       dropped, chosen and named files
//   main_window_upload.cpp       upload execution and completion
//   main_window_folders.cpp      the folder menu and the default upload folder
//   main_window_instance.cpp     second start and command line

#include <QElapsedTimer>
#include <QHash>
#include <QIcon>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

#include "platform/desktop_notifier.h"
#include "trelvan/config/activity_log.h"
#include "trelvan/config/config_store.h"
#include "trelvan/core/connection_step.h"
#include "trelvan/core/failure_report.h"
#include "trelvan/core/folder_tree.h"
#include "trelvan/core/queue_file.h"
#include "trelvan/core/queue_store.h"
#include "trelvan/core/service_answer.h"
#include "trelvan/core/status_view.h"
#include "trelvan/core/upload_meter.h"
#include "trelvan/core/upload_queue.h"
#include "trelvan/core/upload_run.h"
#include "trelvan/service/http_thread.h"
#include "trelvan/service/session_cookies.h"
#include "trelvan/service/worker_slot.h"

class QAction;
class QFileSystemWatcher;
class QLabel;
class QListView;
class QMenu;
class QMovie;
class QSystemTrayIcon;
class QTimer;
class TTrvProgress;
class Tvl_btn;
class Tvl_pan;
class TprefsW;
class QDropEvent;
class UpdateCheck;

// Fixed names and values of the program.
namespace trelvan {
inline constexpr char16_t kConfigFileName[] = u"trelvan.dat";
inline constexpr char16_t kCommandEndpoint[] = u"GQ2.ashx";
inline constexpr char16_t kUploadEndpoint[] = u"up4.ashx";
inline constexpr char16_t kApplicationName[] = u"Velmora tools";
// The line break between the lines of a message.
inline const QString kCR = QStringLiteral("\r\n");
// The build number of this program ("129"; build setting VELMORA_BUILD) and its release
// version ("1.0.129", the version of the package).
QString programBuild();
QString programVersion();
// The data folder, with a trailing '/': trelvan.dat, trelvan.q and its journal
// ($XDG_DATA_HOME/Velmora tools/).
QString dataFolderPath();
// Built-in service addresses (build settings): application host base ("…/es/"), web host base.
QString builtInAppUrl();
QString builtInWebUrl();
}  // namespace trelvan

class TTrvW : public QWidget {
    Q_OBJECT
public:
    explicit TTrvW(QWidget* parent = nullptr);
    ~TTrvW() override;

    // Program body hooks.
    void setPreferencesWindow(TprefsW* prefs);
    void loadStore();  // the property store's load, right after creation
    trelvan::ConfigStore& iniProps() { return iniProps_; }

    // ---- Part of the shell (creation, first show, closing) ----
    void FormCreate();
    void FormShow();
    void mnuCloseClick();
    void _closeAllApp();
    void MAINERROR();
    void searchAutoupdate();
    QString webBaseUrl() const;  // key wu when it is an address, else the built-in one
    bool closing() const { return closing_; }

    // ---- Presentation ----
    void _minimizeApp();
    void _restoreApp();
    void _showTrayBalloon(const QString& title, const QString& text);
    void _setLblInfo(const QString& text);
    void _resizeWin(bool expand);
    void _setBtnOpcsVisible(bool show);
    void btnOpcsClick();
    void mnuAboutClick();
    void mnuOpenWebsiteClick();
    QString appAddress() const;
    bool trayAvailable() const;
    // Tests decide whether the desktop has a tray (empty: ask the desktop).
    static void setTrayAvailableOverride(std::optional<bool> available);

    // ---- State shown outside the window: tray look and hint, upload detail ----
    using TrayLook = trelvan::TrayLook;
    using AttentionCause = trelvan::Attention;
    static QIcon trayIcon(TrayLook look);
    TrayLook trayLook() const { return trayState().look; }
    trelvan::TrayState trayState() const;
    QString trayStateText() const;
    // "2 de 6 · 45 MB/s · 1 min" (footer), or with "Subiendo" and the bytes left (tray hint).
    QString uploadDetail(bool full) const;
    void _updateTrayState();
    // A refused or failed upload or link: the tray asks for attention until the user opens the
    // window or an upload succeeds.
    void noteAttention(AttentionCause cause);
    const trelvan::UploadMeter& uploadMeter() const { return uploadMeter_; }

    // ---- Configuration ----
    void _initConfigFile();
    void _readPrefs();
    void _savePrefs();
    void btnPrefsClick();
    void _setUnlinkBtn();
    QString configDir() const { return configDir_; }
    QString updatesDir() const { return updatesDir_; }

    // ---- Activity log ----
    void _log(const QString& kind, const QString& message);
    // Puts the lines of the activity log and of the debug traces that wait for their memo (at
    // most a frame) into it now.
    void flushLogs();

    // ---- Connection ----
    void _registerApp();
    void _initSession1();
    void _initSession2();
    void _login();
    void _status_connecting();
    void _status_connected();
    void _status_wait4reconnect();
    void _status_uploading();
    void _status_usercanceled();
    void _status_noaccount();
    void btnConnectClick();
    void btnSsnClick();
    void _startOpeningSession();
    void UploadPing();
    void _startConnection();
    bool connected() const { return connected_; }

    // ---- Commands ----
    void _sendCommand(const QString& code, const QString& body = {});

    // ---- Queue ----
    void _theQ_add(const trelvan::Tfile& entry);
    void _theQ_delete(int row);
    void _theQ_deleteAll();
    void _saveQ();
    void _readQ();
    QString queueFilePath() const;
    // Paths handed over by a later start, recorded in the queue's store before the sender hears
    // that they were taken; false when they could not be (the sender then reports a failure).
    bool recordHandedOver(const QStringList& parameters);
    trelvan::UploadQueue& queue() { return *theQ_; }

    // ---- Intake ----
    void _uploadDraggedFile(const QString& path);
    void _submitFile();
    void _readDirFiles(const QString& dir);
    QString _preReadDirFiles(const QString& dir);
    void FormDropFiles(const QStringList& fileNames);

    // ---- Upload ----
    void _startUpload(bool reauth);
    void _cancelActualUpload();
    void btnCancelClick();
    static QString poolDir();
    static void deletePoolFile(const QString& path, const trelvan::FileIdentity& sent);
    // Queues the settled PDFs of the pool folder that are not queued yet, oldest first (at each
    // completed connection, when the folder changes, when a young PDF has settled).
    void scanPoolFolder();

    // ---- Folders ----
    void _processFolders();
    void mnuFolderClick(QAction* item);
    QString folderPath(const QAction* item) const;  // where the folder sits in the menu

    // ---- Second instance and command line ----
    void uInstanceOtherInstance(const QStringList& parameters);
    void _checkCommandLineParams(const QStringList& programArgs);
    void _checkCommandLineParamenters();
    // Hands the paths that waited for the connection to the intake (the connect answer).
    void _queuePendingArgs();

    // The program's own arguments (1 to N, paths already absolute), set by main before the
    // first show; the paths among them are recorded in the queue's store at once.
    void setProgramArgs(const QStringList& args);

Q_SIGNALS:
    // The closing sequence has asked the application to end.
    void closeRequested();
    // The fatal-error path switches the single-instance channel off before the restart.
    void instanceChannelOff();
    // A tray balloon was shown.
    void balloonShown(const QString& title, const QString& text);
    // A later start from a launcher brought the window back with its token.
    void activatedByLauncher(const QString& token);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // What the window knows of the session, the queue's hand-overs, the target folder and its
    // two worker slots. One owner: the window; its parts read and change it only through the
    // window's own functions, tests through TTrvWTestAccess.
    struct State {
        // Application host base address, ends in "/es/"; web host base address, no trailing slash.
        // Both hold the built-in addresses until the preferences have been read.
        QString baseUrl = trelvan::builtInAppUrl();
        QString webUrl = trelvan::builtInWebUrl();
        QString deviceId = QStringLiteral("0");
        QString sessionValue;
        bool sessionOpen = false;
        bool deviceLinked = false;
        bool uploadReauth = false;
        bool uploadWaitingAuth = false;
        bool webSessionRequested = false;
        bool accountReady = false;
        bool queueRestored = false;
        bool balloonPending = true;
        bool queueExpanded = false;
        bool resizing = false;
        bool windowRestored = false;
        bool firstShowDone = false;
        bool cancelAll = false;
        bool argsPending = false;  // pendingArgs is not empty
        QStringList argList;  // the list being processed: own arguments or the last handed over
        // Paths handed over before the connection was complete, in arrival order, each once: they
        // are queued when the connect answer arrives, or kept in the queue file if the program
        // closes first.
        QStringList pendingArgs;
        QStringList programArgs;  // the program's own arguments (1 to N), set by main
        QString currentName;
        QString lf, fsel;
        QString lastOpenDir;  // the folder of the file dialog's last choice (kept across runs)
        trelvan::CommandCodes codes;
        QJsonArray folderVL, folderTS;
        QJsonObject folderPI;
        QHash<QString, QString> dirFolders;
        std::shared_ptr<service::SessionCookies> sessionCookies;
        // The running command (or session opening) and the running upload, each emptied only by
        // the slot itself once its completion handler has run.
        service::WorkerSlot commandWorker;
        service::WorkerSlot uploadWorker;
        QAction* selectedFolderItem = nullptr;
        // The folder tree the menu shows. Submenus are filled from it when first opened, so a list
        // of thousands of folders costs only its top level until the user looks deeper.
        std::shared_ptr<const trelvan::FolderTree> folderTree;
        // The printer's pool folder: watched for PDFs that arrive without a hand-over, looked at
        // again when a young one has settled; the first look after the start tells the user
        // what it picked up.
        QFileSystemWatcher* poolWatcher = nullptr;
        QTimer* poolRecheck = nullptr;
        bool poolLookedAt = false;
        bool poolScanning = false;
        // Limit of each wait on the service, given to every worker this window starts (tests
        // shorten it to meet a stalled service within seconds).
        qint64 workerWaitLimitMs = service::defaultWaitLimitMs;
    };

    // The window's controls, created once by buildWindow and buildTray.
    struct Controls {
        Tvl_pan* bgMain = nullptr;
        Tvl_pan* bgMenuPane = nullptr;
        TTrvProgress* TrvProgress1 = nullptr;
        QListView* gridQueue = nullptr;
        QWidget* panelFooter = nullptr;
        QLabel* lblInfo = nullptr;
        Tvl_pan* lightConn = nullptr;
        Tvl_btn* btnPrefs = nullptr;
        Tvl_btn* btnOpcs = nullptr;
        Tvl_btn* btnSsn = nullptr;
        Tvl_btn* btnOpen = nullptr;
        Tvl_btn* btnCancel = nullptr;
        QLabel* GifAnim1 = nullptr;
        QMovie* gifMovie = nullptr;
        Tvl_btn* btnClose = nullptr;
        Tvl_btn* btnConnect = nullptr;
        QLabel* lblConnect = nullptr;
        QLabel* noAcc = nullptr;
        QLabel* lblBienvenido = nullptr;
        QLabel* lblConfigurar = nullptr;
        QSystemTrayIcon* SystrayIcon = nullptr;
        QMenu* trayIconMenu = nullptr;
        QMenu* sendAndEmailMenu = nullptr;
        QMenu* popFolders = nullptr;
        QTimer* PingTimer = nullptr;
        QLabel* folderHint = nullptr;
        QTimer* folderHintTimer = nullptr;
    };

    void buildWindow();
    // Sets every control of the status view as its row of the core table says.
    void applyStatusView(trelvan::StatusView view);
    void buildTray();
    void bindDragSurface(Tvl_pan* surface);
    void Panel1MouseDown(int x, int y);
    void Panel1MouseMove(QPoint global);
    void Panel1MouseUp();
    void applyPlacement();

    // Worker plumbing.
    TMyThread* newWorker(int kind);
    void wireWorker(TMyThread* worker);
    void startWorker(TMyThread* worker);
    // Completion handlers: each runs while its slot still holds the worker and hands back what
    // follows once the slot is empty.
    service::WorkerSlot::Then ThreadRegisterTerminated(TMyThread* worker);
    service::WorkerSlot::Then ThreadSession1Terminated(TMyThread* worker);
    service::WorkerSlot::Then ThreadSession2Terminated(TMyThread* worker);
    service::WorkerSlot::Then ThreadLoginTerminated(TMyThread* worker);
    // `session`: the number of the session the command was made for.
    service::WorkerSlot::Then ThreadCommandTerminated(TMyThread* worker, quint64 session);
    service::WorkerSlot::Then ThreadUploadTerminated(TMyThread* worker);
    // The connection's next step after an answer (decided by the core), and taking it.
    trelvan::ConnectionStep connectionStep(trelvan::ConnectionRequest request,
                                           const TMyThread& worker,
                                           const trelvan::ServiceAnswer& answer) const;
    service::WorkerSlot::Then nextStep(trelvan::ConnectionStep step,
                                       const QString& webAddress = {});
    void takeConnectionStep(trelvan::ConnectionStep step, const QString& webAddress);
    // Starts the upload again once the running command (and the chain it sends) has finished.
    void retryAfterCommand();
    // A refused or unanswered opening: its message (with the cause line when there was no
    // answer), log line, session state and reconnect view.
    void connectionFailed(const TMyThread& worker, const QString& message, const QString& logKind,
                          const QString& logText);
    // "Causa: ..." in plain words, for a message box.
    QString causeLine(const trelvan::FailureCause& cause, const QString& url) const;
    // Ends the current session: commands made for it and not yet sent are dropped.
    void endSession();
    // The run of uploads is over: its one balloon.
    void endUploadRun();
    // The queue list shown whenever a file waits that nothing else shows.
    void fitQueueList();
    void accountMessage(const QString& text);
    QString serialFilePath() const;
    void refuseDeviceIdentity(const QString& text);
    std::optional<QByteArray> linkedSerial();
    void processEventsOnce();
    void syncUploadMeter();
    void uploadBytesSent(qint64 sent);
    void uploadDetailTick();
    void showUploadDetail();
    // Files joined the queue: a running upload's footer line and hint count them once the
    // current intake turn is over (one refresh however many files came).
    void queueGrew();
    // Folder menu items of folderTree: one item per entry, a submenu (filled on first opening)
    // for an entry with children.
    QAction* addFolderItem(QMenu* menu, int entry);
    void fillFolderMenu(QMenu* menu, int owner);
    // The entry of folderTree that carries the check mark: the chosen item's, or while the menu
    // is being made, the one the list chose.
    int selectedFolderEntry() const;

    void logFileNotSaved(const QString& fileName, const QString& reason);
    void openQueueStore();
    // The queue's store took (or failed to take) a change: a failure is shown at once (a box,
    // the tray's attention look) and retried; the first write that succeeds again says so.
    void queueStoreWritten(const trelvan::QueueStore::Write& written);
    void storeQueued(const QStringList& paths);
    void storeFinished(const QStringList& paths);
    // Paths with a line break cannot be stored: refused with a message, the rest returned.
    QStringList refuseUnstorable(const QStringList& paths);
    // The window's state as the store records it: a window that the close button minimised
    // (no tray to hide it in) counts as hidden, not as minimised.
    bool storedMinimized() const;

    // Tests read and drive the window's state through one class of their own.
    friend class TTrvWTestAccess;

    State state_;
    Controls ui_;
    trelvan::ConfigStore iniProps_;
    bool prefsRead_ = false;            // _readPrefs has filled the windows from the store
    bool minimizedByButton_ = false;    // minimised instead of hidden, for want of a tray
    QStringList queueFileBase_;         // the previous run's lines, kept while the restore runs
    bool queueingPendingArgs_ = false;  // _queuePendingArgs is running
    trelvan::ActivityLog log_;
    trelvan::MemoLines trace1_, trace2_;  // the debug page's memos Memo1 (uploads), Memo2
    QPointer<TprefsW> prefsW_;
    QString configDir_, updatesDir_;
    std::unique_ptr<trelvan::UploadQueue> theQ_;
    std::unique_ptr<trelvan::QueueStore> queueStore_;
    QTimer* queueRetryTimer_ = nullptr;  // retries a store that could not be written
    bool queueCompactionQueued_ = false;
    std::unique_ptr<UpdateCheck> updateCheck_;
    platform::DesktopNotifier* notifier_ = nullptr;
    bool connected_ = false;
    bool attention_ = false;
    AttentionCause attentionCause_ = AttentionCause::None;
    bool uploadFailing_ = false;          // a failed upload's message or retry question is up
    bool unreachable_ = false;            // the last session opening got no answer
    bool commandBoxOpen_ = false;         // a command failure's box is up
    bool keepAliveFailureShown_ = false;  // this upload's keep-alive failure has had its box
    // Counts the sessions: a command is made for the session of its number, and a session
    // opening or a retry's fresh session ends it.
    quint64 sessionNumber_ = 0;
    trelvan::UploadRun uploadRun_;
    std::optional<TrayLook> shownTrayLook_;  // none until the first state is shown
    // Each look's icon is composed once: the tray changes look twice a file while uploading.
    QHash<int, QIcon> trayIcons_;
    trelvan::UploadMeter uploadMeter_;
    QElapsedTimer uploadClock_;
    QElapsedTimer detailShown_;
    QTimer* detailTimer_ = nullptr;
    bool detailRefreshQueued_ = false;
    bool closing_ = false;
    // The user asked to retry an upload: the next upload start opens a fresh session first.
    bool retryNeedsSession_ = false;
    bool retryWaitsForCommand_ = false;
    bool dragging = false;
    int dragOffsetX = 0, dragOffsetY = 0;
};
