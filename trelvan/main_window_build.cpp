// Builds the controls of the main window and its tray icon, as designed.

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMovie>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "assets/assets.h"
#include "i18n/catalogue.h"
#include "platform/prompter.h"
#include "trelvan/controls/picture_accessible.h"
#include "trelvan/controls/trv_progress.h"
#include "trelvan/controls/uniform_list_view.h"
#include "trelvan/controls/vl_btn.h"
#include "trelvan/controls/vl_pan.h"
#include "trelvan/main_texts.h"
#include "trelvan/main_window.h"
#include "trelvan/queue_delegate.h"
#include "trelvan/resources.h"

using i18n::formText;

namespace {
// The main window is a window to assistive technology; a plain widget would be a filler, and a
// screen reader would not announce it as the program's window.
QAccessibleInterface* mainWindowAccessible(const QString& className, QObject* object) {
    if (className != u"TTrvW" || !object->isWidgetType()) return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
}

void installMainWindowAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(mainWindowAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

Tvl_btn* makeButton(QWidget* parent, const char* picture, const char* name, int x, int y) {
    auto* b = new Tvl_btn(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setBtnPNG(trelvan::picture(picture));
    b->move(x, y);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// A square SVG picture drawn crisply at side x side logical pixels (the artwork keeps its size).
QPixmap pictureAt(const char* path, int side, qreal dpr) {
    const QSize natural = assets::picture(QString::fromLatin1(path)).size();
    QPixmap p = assets::picture(QString::fromLatin1(path), dpr * side / natural.width());
    p.setDevicePixelRatio(dpr);
    return p;
}

// The footer's status line: it may use the footer up to the first visible button on its right,
// is set smaller or ends in "..." when the text is longer (file names, the reconnect hint); the
// whole text stays in its hint.
class FooterLabel : public QLabel {
public:
    using QLabel::QLabel;

    // Repaint when a button of the footer appears or goes.
    void watchSiblings() {
        for (QObject* o : parentWidget()->children())
            if (o != this && o->isWidgetType()) o->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide) update();
        return QLabel::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override {
        int right = width();
        if (QWidget* footer = parentWidget()) {
            for (QObject* o : footer->children()) {
                auto* w = qobject_cast<QWidget*>(o);
                if (w && w != this && !w->isHidden() && w->x() > x())
                    right = std::min(right, w->x() - x() - 4);
            }
        }
        // A text a little too long is set one point smaller before it is cut.
        QFont f = font();
        if (QFontMetrics(f).horizontalAdvance(text()) > right && f.pointSize() > 7)
            f.setPointSize(f.pointSize() - 1);
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(f);
        painter.drawText(QRect(0, 0, right, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(f).elidedText(text(), Qt::ElideRight, right));
    }
};

QLabel* makeLabel(QWidget* parent, const QString& text, const QColor& colour, int pointSize) {
    auto* l = new QLabel(text, parent);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    QFont f = l->font();
    f.setPointSize(pointSize);
    l->setFont(f);
    return l;
}
}  // namespace

void TTrvW::buildWindow() {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(formText("TTrvW", "TrvW", "Caption", "Velmora tools"));
    setWindowIcon(assets::appIcon());
    setAcceptDrops(true);
    setFixedSize(250, 184);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x80, 0x40, 0x00));  // $004080 in BGR notation
    setPalette(pal);

    ui_.bgMain = new Tvl_pan(this);
    ui_.bgMain->setObjectName(QStringLiteral("bgMain"));
    ui_.bgMain->setImgPNG0(trelvan::picture(assets::kBackground));
    ui_.bgMain->move(0, 0);
    bindDragSurface(ui_.bgMain);

    ui_.bgMenuPane = new Tvl_pan(this);
    ui_.bgMenuPane->setObjectName(QStringLiteral("bgMenuPane"));
    ui_.bgMenuPane->setImgPNG0(trelvan::picture(assets::kMenuBand));
    ui_.bgMenuPane->move(0, 154);
    bindDragSurface(ui_.bgMenuPane);

    ui_.TrvProgress1 = new TTrvProgress(this);
    ui_.TrvProgress1->setObjectName(QStringLiteral("TrvProgress1"));
    ui_.TrvProgress1->setPngIdle(trelvan::picture(assets::kProgressIdle));
    ui_.TrvProgress1->setPngProgress(trelvan::picture(assets::kProgressUploading));
    ui_.TrvProgress1->setPngBar(trelvan::picture(assets::kProgressBar));
    ui_.TrvProgress1->move(6, 66);
    ui_.TrvProgress1->setToolTip(
        formText("TTrvW", "TrvProgress1", "Hint",
                 "Haga click o arrastre archivos aqui para subirlos a Velmora"));
    ui_.TrvProgress1->hide();
    connect(ui_.TrvProgress1, &TTrvProgress::clicked, this, &TTrvW::_submitFile);
    connect(ui_.TrvProgress1, &TTrvProgress::mouseEnter, this,
            [this] { ui_.TrvProgress1->setCursor(Qt::PointingHandCursor); });
    connect(ui_.TrvProgress1, &TTrvProgress::mouseLeave, this,
            [this] { ui_.TrvProgress1->setCursor(Qt::ArrowCursor); });

    // Rows are placed by number, not laid out: a change at the head of a long queue costs the
    // same as in a short one.
    ui_.gridQueue = new trelvan::UniformListView(QueueRowDelegate::kRowHeight, this);
    ui_.gridQueue->setObjectName(QStringLiteral("gridQueue"));
    // Under the drop target and as wide as it (6..243), with the same 6-pixel gap above the band
    // over the footer (at 349 - 31 in the tall form) as the drop target keeps below the header.
    // Its height is a whole number of rows, so no waiting row is ever shown cut off (it scrolls
    // by rows).
    ui_.gridQueue->setGeometry(
        6, 146, 237,
        (349 - 31 - 6 - 146) / QueueRowDelegate::kRowHeight * QueueRowDelegate::kRowHeight);
    ui_.gridQueue->setFrameShape(QFrame::NoFrame);
    ui_.gridQueue->setItemDelegate(new QueueRowDelegate(ui_.gridQueue));
    ui_.gridQueue->setSelectionMode(QAbstractItemView::SingleSelection);
    ui_.gridQueue->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui_.gridQueue->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui_.gridQueue->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    {
        QPalette p = ui_.gridQueue->palette();
        p.setColor(QPalette::Base, QColor(0x21, 0x21, 0x21));
        ui_.gridQueue->setPalette(p);
    }
    ui_.gridQueue->hide();

    // The no-account view fills the room between the header (top 58 pixels of the background)
    // and the band over the footer (154): picture, title and the two-line hint, centred.
    ui_.noAcc = new QLabel(this);
    ui_.noAcc->setPixmap(pictureAt(assets::kNoAccount, 48, devicePixelRatioF()));
    ui_.noAcc->setGeometry(101, 60, 48, 48);
    ui_.lblBienvenido = makeLabel(
        this, formText("TTrvW", "lblBienvenido", "Caption", "Bienvenido a Velmora Trelvan"),
        Qt::white, 10);
    ui_.lblBienvenido->setObjectName(QStringLiteral("lblBienvenido"));
    ui_.lblBienvenido->setAlignment(Qt::AlignCenter);
    ui_.lblBienvenido->setGeometry(5, 109, 240, 16);
    QFont bold = ui_.lblBienvenido->font();
    bold.setBold(true);
    ui_.lblBienvenido->setFont(bold);
    ui_.lblConfigurar =
        makeLabel(this,
                  formText("TTrvW", "lblConfigurar", "Caption",
                           "Ha de configurar su cuenta de acceso desde el botón de Preferencias"),
                  QColor(0xE8, 0xD8, 0xC8), 8);
    ui_.lblConfigurar->setObjectName(QStringLiteral("lblConfigurar"));
    ui_.lblConfigurar->setWordWrap(true);
    ui_.lblConfigurar->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    ui_.lblConfigurar->setGeometry(15, 125, 220, 28);
    for (QLabel* l : {ui_.noAcc, ui_.lblBienvenido, ui_.lblConfigurar}) {
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        l->hide();
    }

    ui_.btnConnect = makeButton(this, assets::kBtnConnect, "btnConnect", 83, 92);
    ui_.lblConnect = makeLabel(
        ui_.btnConnect, formText("TTrvW", "lblConnect", "Caption", "Conectar"), Qt::white, 9);
    ui_.lblConnect->setObjectName(QStringLiteral("lblConnect"));
    ui_.lblConnect->setAlignment(Qt::AlignCenter);
    ui_.lblConnect->setGeometry(0, 0, ui_.btnConnect->width(), ui_.btnConnect->height());
    ui_.lblConnect->setAttribute(Qt::WA_TransparentForMouseEvents);
    ui_.btnConnect->hide();
    connect(ui_.btnConnect, &Tvl_btn::clicked, this, &TTrvW::btnConnectClick);

    ui_.btnClose = makeButton(this, assets::kBtnClose, "btnClose", 230, 11);
    ui_.btnClose->setToolTip(formText("TTrvW", "btnClose", "Hint", "Minimizar Velmora"));
    connect(ui_.btnClose, &Tvl_btn::clicked, this, &TTrvW::_minimizeApp);

    ui_.panelFooter = new QWidget(this);
    ui_.panelFooter->setObjectName(QStringLiteral("panelFooter"));
    ui_.panelFooter->setGeometry(0, 184 - 29, 250, 29);
    ui_.panelFooter->setAutoFillBackground(true);
    {
        QPalette p = ui_.panelFooter->palette();
        p.setColor(QPalette::Window, Qt::black);
        ui_.panelFooter->setPalette(p);
    }
    ui_.lightConn = new Tvl_pan(ui_.panelFooter);
    ui_.lightConn->setObjectName(QStringLiteral("lightConn"));
    ui_.lightConn->setImgPNG0(trelvan::picture(assets::kLightOff));
    ui_.lightConn->setImgPNG1(trelvan::picture(assets::kLightOn));
    ui_.lightConn->move(2, 2);
    ui_.lightConn->setCursor(Qt::PointingHandCursor);
    connect(ui_.lightConn, &TvlControl::clicked, this, &TTrvW::mnuOpenWebsiteClick);

    ui_.lblInfo = new FooterLabel(ui_.panelFooter);
    ui_.lblInfo->setObjectName(QStringLiteral("lblInfo"));
    ui_.lblInfo->setTextFormat(Qt::PlainText);  // file names and service texts
    {
        QPalette p = ui_.lblInfo->palette();
        p.setColor(QPalette::WindowText, QColor(0x88, 0x88, 0x88));  // 8947848
        ui_.lblInfo->setPalette(p);
        QFont f = ui_.lblInfo->font();
        f.setPointSize(8);
        ui_.lblInfo->setFont(f);
    }
    // From beside the light to the gear (226): how much of it shows depends on the buttons.
    ui_.lblInfo->setGeometry(28, 7, 226 - 4 - 28, 17);
    ui_.lblInfo->hide();

    // Footer buttons on a 20-pixel pitch with even gaps; the activity animation sits between the
    // web button and the gear (or the cancel button, which shares the gear's centre).
    ui_.btnOpen = makeButton(ui_.panelFooter, assets::kBtnOpen, "btnOpen", 147, 5);
    ui_.btnOpen->setToolTip(formText("TTrvW", "btnOpen", "Hint", "Subir archivo"));
    ui_.btnOpen->setEnabled(false);
    ui_.btnOpen->hide();
    connect(ui_.btnOpen, &Tvl_btn::clicked, this, &TTrvW::_submitFile);
    ui_.btnOpcs = makeButton(ui_.panelFooter, assets::kBtnOpcs, "btnOpcs", 167, 5);
    ui_.btnOpcs->setToolTip(formText("TTrvW", "btnOpcs", "Hint", "Mostrar opciones"));
    ui_.btnOpcs->hide();
    connect(ui_.btnOpcs, &Tvl_btn::clicked, this, &TTrvW::btnOpcsClick);
    ui_.btnSsn = makeButton(ui_.panelFooter, assets::kBtnSsn, "btnSsn", 187, 5);
    ui_.btnSsn->setToolTip(formText("TTrvW", "btnSsn", "Hint", "Abrir Velmora"));
    ui_.btnSsn->hide();
    connect(ui_.btnSsn, &Tvl_btn::clicked, this, &TTrvW::btnSsnClick);
    ui_.btnPrefs = makeButton(ui_.panelFooter, assets::kBtnPrefs, "btnPrefs", 226, 5);
    ui_.btnPrefs->setToolTip(formText("TTrvW", "btnPrefs", "Hint", "Mostrar preferencias"));
    connect(ui_.btnPrefs, &Tvl_btn::clicked, this, &TTrvW::btnPrefsClick);
    ui_.btnCancel = makeButton(ui_.panelFooter, assets::kBtnCancel, "btnCancel", 228, 5);
    ui_.btnCancel->setToolTip(formText("TTrvW", "btnCancel", "Hint", "Cancelar"));
    ui_.btnCancel->hide();
    connect(ui_.btnCancel, &Tvl_btn::clicked, this, &TTrvW::btnCancelClick);

    ui_.GifAnim1 = new QLabel(ui_.panelFooter);
    ui_.GifAnim1->setGeometry(208, 6, 16, 16);
    ui_.gifMovie = new QMovie(QString::fromLatin1(assets::kActivity), QByteArray(), this);
    ui_.GifAnim1->setMovie(ui_.gifMovie);
    ui_.GifAnim1->hide();
    static_cast<FooterLabel*>(ui_.lblInfo)->watchSiblings();

    ui_.popFolders = new QMenu(this);
    ui_.popFolders->setObjectName(QStringLiteral("popFolders"));
    ui_.sendAndEmailMenu = new QMenu(this);
    QAction* send = ui_.sendAndEmailMenu->addAction(
        formText("TTrvW", "mnuSend", "Caption", "Subir archivo a Velmora..."));
    send->setObjectName(QStringLiteral("mnuSend"));
    connect(send, &QAction::triggered, this, &TTrvW::_submitFile);
    ui_.sendAndEmailMenu->addAction(
        formText("TTrvW", "mnuSendEmail", "Caption", "Subir y enviar por email..."));
    connect(ui_.sendAndEmailMenu, &QMenu::aboutToHide, this, [this] { ui_.btnOpen->update(); });

    ui_.PingTimer = new QTimer(this);
    ui_.PingTimer->setInterval(10000);
    connect(ui_.PingTimer, &QTimer::timeout, this, &TTrvW::UploadPing);

    ui_.folderHint = new QLabel(nullptr, Qt::ToolTip);
    ui_.folderHint->setMargin(4);
    ui_.folderHint->setTextFormat(Qt::PlainText);  // folder names from the service
    ui_.folderHintTimer = new QTimer(this);
    ui_.folderHintTimer->setSingleShot(true);
    connect(ui_.folderHintTimer, &QTimer::timeout, ui_.folderHint, &QWidget::hide);
    connect(this, &QObject::destroyed, ui_.folderHint, [hint = ui_.folderHint] { delete hint; });

    // Keyboard and assistive technology: every control that acts on a click takes the focus
    // (in the order the eye reads the window) and is pressed with Space or Enter; each picture
    // control is named by its hint.
    controls::installPictureAccessibility();
    for (Tvl_btn* b : {ui_.btnConnect, ui_.btnClose, ui_.btnOpen, ui_.btnOpcs, ui_.btnSsn,
                       ui_.btnPrefs, ui_.btnCancel})
        b->setKeyboardPressable(true);
    ui_.lightConn->setKeyboardPressable(true);
    ui_.btnConnect->setAccessibleName(ui_.lblConnect->text());
    ui_.bgMain->setAccessibleName(windowTitle());
    ui_.bgMenuPane->setAccessibleName(windowTitle());
    ui_.gridQueue->setAccessibleName(i18n::tr(frmtest::archivos_pendientes2));
    ui_.noAcc->setAccessibleName(i18n::tr(frmtest::sin_cuenta_configurada));
    ui_.GifAnim1->setAccessibleName(i18n::tr(frmtest::trabajando));
    installMainWindowAccessibility();
    // The main control first, then the footer's buttons from left to right, the queue list and
    // the connection light last; the window starts with the focus on the first one shown.
    const QList<QWidget*> tabOrder{ui_.TrvProgress1, ui_.btnConnect, ui_.btnOpen,   ui_.btnOpcs,
                                   ui_.btnSsn,       ui_.btnPrefs,   ui_.btnCancel, ui_.btnClose,
                                   ui_.gridQueue,    ui_.lightConn};
    for (qsizetype i = 0; i + 1 < tabOrder.size(); ++i) setTabOrder(tabOrder[i], tabOrder[i + 1]);

    buildTray();
}

void TTrvW::buildTray() {
    ui_.trayIconMenu = new QMenu(this);
    QAction* show =
        ui_.trayIconMenu->addAction(formText("TTrvW", "mnuShow", "Caption", "Mostrar Aplicación"));
    QFont f = show->font();
    f.setBold(true);  // the default item
    show->setFont(f);
    show->setObjectName(QStringLiteral("mnuShow"));
    connect(show, &QAction::triggered, this, &TTrvW::_restoreApp);
    QAction* website = ui_.trayIconMenu->addAction(QString());
    website->setObjectName(QStringLiteral("mnuOpenWebsite"));
    connect(ui_.trayIconMenu, &QMenu::aboutToShow, this, [this, website] {
        website->setText(formText("TTrvW", "mnuOpenWebsite", "Caption", "Ir a ") +
                         QUrl(appAddress()).host());
    });
    connect(website, &QAction::triggered, this, &TTrvW::mnuOpenWebsiteClick);
    QAction* about =
        ui_.trayIconMenu->addAction(formText("TTrvW", "mnuAbout", "Caption", "Acerca de..."));
    about->setObjectName(QStringLiteral("mnuAbout"));
    connect(about, &QAction::triggered, this, &TTrvW::mnuAboutClick);
    ui_.trayIconMenu->addSeparator();
    QAction* close =
        ui_.trayIconMenu->addAction(QIcon(QString::fromLatin1(assets::kTrayClose)),
                                    formText("TTrvW", "mnuClose", "Caption", "Cerrar Trelvan"));
    close->setObjectName(QStringLiteral("mnuClose"));
    connect(close, &QAction::triggered, this, &TTrvW::mnuCloseClick);

    notifier_ = new platform::DesktopNotifier(QStringLiteral("Velmora tools"),
                                              QStringLiteral("es.velmora.Trelvan"), this);
    ui_.SystrayIcon = new QSystemTrayIcon(assets::appIcon(), this);
    ui_.SystrayIcon->setToolTip(formText("TTrvW", "SystrayIcon", "Hint", "Velmora tools"));
    ui_.SystrayIcon->setContextMenu(ui_.trayIconMenu);
    connect(ui_.SystrayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason r) {
                if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
                    _restoreApp();
            });
    ui_.SystrayIcon->show();
}
