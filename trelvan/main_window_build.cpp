// Builds the controls of the main window and its tray icon, as designed.

#include <QAction>
#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QListView>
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
#include "trelvan/controls/vl_btn.h"
#include "trelvan/controls/vl_pan.h"
#include "trelvan/main_texts.h"
#include "trelvan/main_window.h"
#include "trelvan/queue_delegate.h"
#include "trelvan/resources.h"

using i18n::formText;

namespace {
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

    bgMain = new Tvl_pan(this);
    bgMain->setObjectName(QStringLiteral("bgMain"));
    bgMain->setImgPNG0(trelvan::picture(assets::kBackground));
    bgMain->move(0, 0);
    bindDragSurface(bgMain);

    bgMenuPane = new Tvl_pan(this);
    bgMenuPane->setObjectName(QStringLiteral("bgMenuPane"));
    bgMenuPane->setImgPNG0(trelvan::picture(assets::kMenuBand));
    bgMenuPane->move(0, 154);
    bindDragSurface(bgMenuPane);

    TrvProgress1 = new TTrvProgress(this);
    TrvProgress1->setObjectName(QStringLiteral("TrvProgress1"));
    TrvProgress1->setPngIdle(trelvan::picture(assets::kProgressIdle));
    TrvProgress1->setPngProgress(trelvan::picture(assets::kProgressUploading));
    TrvProgress1->setPngBar(trelvan::picture(assets::kProgressBar));
    TrvProgress1->move(6, 66);
    TrvProgress1->setToolTip(
        formText("TTrvW", "TrvProgress1", "Hint",
                 "Haga click o arrastre archivos aqui para subirlos a Velmora"));
    TrvProgress1->hide();
    connect(TrvProgress1, &TTrvProgress::clicked, this, &TTrvW::_submitFile);
    connect(TrvProgress1, &TTrvProgress::mouseEnter, this,
            [this] { TrvProgress1->setCursor(Qt::PointingHandCursor); });
    connect(TrvProgress1, &TTrvProgress::mouseLeave, this,
            [this] { TrvProgress1->setCursor(Qt::ArrowCursor); });

    gridQueue = new QListView(this);
    gridQueue->setObjectName(QStringLiteral("gridQueue"));
    // Under the drop target and as wide as it (6..243), with the same 6-pixel gap above the band
    // over the footer (at 349 - 31 in the tall form) as the drop target keeps below the header.
    // Its height is a whole number of rows, so no waiting row is ever shown cut off (it scrolls
    // by rows).
    gridQueue->setGeometry(
        6, 146, 237,
        (349 - 31 - 6 - 146) / QueueRowDelegate::kRowHeight * QueueRowDelegate::kRowHeight);
    gridQueue->setFrameShape(QFrame::NoFrame);
    gridQueue->setItemDelegate(new QueueRowDelegate(gridQueue));
    gridQueue->setUniformItemSizes(true);
    gridQueue->setSelectionMode(QAbstractItemView::SingleSelection);
    gridQueue->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridQueue->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gridQueue->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    {
        QPalette p = gridQueue->palette();
        p.setColor(QPalette::Base, QColor(0x21, 0x21, 0x21));
        gridQueue->setPalette(p);
    }
    gridQueue->hide();

    // The no-account view fills the room between the header (top 58 pixels of the background)
    // and the band over the footer (154): picture, title and the two-line hint, centred.
    noAcc = new QLabel(this);
    noAcc->setPixmap(pictureAt(assets::kNoAccount, 48, devicePixelRatioF()));
    noAcc->setGeometry(101, 60, 48, 48);
    lblBienvenido = makeLabel(
        this, formText("TTrvW", "lblBienvenido", "Caption", "Bienvenido a Velmora Trelvan"),
        Qt::white, 10);
    lblBienvenido->setObjectName(QStringLiteral("lblBienvenido"));
    lblBienvenido->setAlignment(Qt::AlignCenter);
    lblBienvenido->setGeometry(5, 109, 240, 16);
    QFont bold = lblBienvenido->font();
    bold.setBold(true);
    lblBienvenido->setFont(bold);
    lblConfigurar =
        makeLabel(this,
                  formText("TTrvW", "lblConfigurar", "Caption",
                           "Ha de configurar su cuenta de acceso desde el botón de Preferencias"),
                  QColor(0xE8, 0xD8, 0xC8), 8);
    lblConfigurar->setObjectName(QStringLiteral("lblConfigurar"));
    lblConfigurar->setWordWrap(true);
    lblConfigurar->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lblConfigurar->setGeometry(15, 125, 220, 28);
    for (QLabel* l : {noAcc, lblBienvenido, lblConfigurar}) {
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        l->hide();
    }

    btnConnect = makeButton(this, assets::kBtnConnect, "btnConnect", 83, 92);
    lblConnect =
        makeLabel(btnConnect, formText("TTrvW", "lblConnect", "Caption", "Conectar"), Qt::white, 9);
    lblConnect->setObjectName(QStringLiteral("lblConnect"));
    lblConnect->setAlignment(Qt::AlignCenter);
    lblConnect->setGeometry(0, 0, btnConnect->width(), btnConnect->height());
    lblConnect->setAttribute(Qt::WA_TransparentForMouseEvents);
    btnConnect->hide();
    connect(btnConnect, &Tvl_btn::clicked, this, &TTrvW::btnConnectClick);

    btnClose = makeButton(this, assets::kBtnClose, "btnClose", 230, 11);
    btnClose->setToolTip(formText("TTrvW", "btnClose", "Hint", "Minimizar Velmora"));
    connect(btnClose, &Tvl_btn::clicked, this, &TTrvW::_minimizeApp);

    panelFooter = new QWidget(this);
    panelFooter->setObjectName(QStringLiteral("panelFooter"));
    panelFooter->setGeometry(0, 184 - 29, 250, 29);
    panelFooter->setAutoFillBackground(true);
    {
        QPalette p = panelFooter->palette();
        p.setColor(QPalette::Window, Qt::black);
        panelFooter->setPalette(p);
    }
    lightConn = new Tvl_pan(panelFooter);
    lightConn->setObjectName(QStringLiteral("lightConn"));
    lightConn->setImgPNG0(trelvan::picture(assets::kLightOff));
    lightConn->setImgPNG1(trelvan::picture(assets::kLightOn));
    lightConn->move(2, 2);
    lightConn->setCursor(Qt::PointingHandCursor);
    connect(lightConn, &TvlControl::clicked, this, &TTrvW::mnuOpenWebsiteClick);

    lblInfo = new FooterLabel(panelFooter);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    {
        QPalette p = lblInfo->palette();
        p.setColor(QPalette::WindowText, QColor(0x88, 0x88, 0x88));  // 8947848
        lblInfo->setPalette(p);
        QFont f = lblInfo->font();
        f.setPointSize(8);
        lblInfo->setFont(f);
    }
    // From beside the light to the gear (226): how much of it shows depends on the buttons.
    lblInfo->setGeometry(28, 7, 226 - 4 - 28, 17);
    lblInfo->hide();

    // Footer buttons on a 20-pixel pitch with even gaps; the activity animation sits between the
    // web button and the gear (or the cancel button, which shares the gear's centre).
    btnOpen = makeButton(panelFooter, assets::kBtnOpen, "btnOpen", 147, 5);
    btnOpen->setToolTip(formText("TTrvW", "btnOpen", "Hint", "Subir archivo"));
    btnOpen->setEnabled(false);
    btnOpen->hide();
    connect(btnOpen, &Tvl_btn::clicked, this, &TTrvW::_submitFile);
    btnOpcs = makeButton(panelFooter, assets::kBtnOpcs, "btnOpcs", 167, 5);
    btnOpcs->setToolTip(formText("TTrvW", "btnOpcs", "Hint", "Mostrar opciones"));
    btnOpcs->hide();
    connect(btnOpcs, &Tvl_btn::clicked, this, &TTrvW::btnOpcsClick);
    btnSsn = makeButton(panelFooter, assets::kBtnSsn, "btnSsn", 187, 5);
    btnSsn->setToolTip(formText("TTrvW", "btnSsn", "Hint", "Abrir Velmora"));
    btnSsn->hide();
    connect(btnSsn, &Tvl_btn::clicked, this, &TTrvW::btnSsnClick);
    btnPrefs = makeButton(panelFooter, assets::kBtnPrefs, "btnPrefs", 226, 5);
    btnPrefs->setToolTip(formText("TTrvW", "btnPrefs", "Hint", "Mostrar preferencias"));
    connect(btnPrefs, &Tvl_btn::clicked, this, &TTrvW::btnPrefsClick);
    btnCancel = makeButton(panelFooter, assets::kBtnCancel, "btnCancel", 228, 5);
    btnCancel->setToolTip(formText("TTrvW", "btnCancel", "Hint", "Cancelar"));
    btnCancel->hide();
    connect(btnCancel, &Tvl_btn::clicked, this, &TTrvW::btnCancelClick);

    GifAnim1 = new QLabel(panelFooter);
    GifAnim1->setGeometry(208, 6, 16, 16);
    gifMovie = new QMovie(QString::fromLatin1(assets::kActivity), QByteArray(), this);
    GifAnim1->setMovie(gifMovie);
    GifAnim1->hide();
    static_cast<FooterLabel*>(lblInfo)->watchSiblings();

    popFolders = new QMenu(this);
    popFolders->setObjectName(QStringLiteral("popFolders"));
    sendAndEmailMenu = new QMenu(this);
    QAction* send = sendAndEmailMenu->addAction(
        formText("TTrvW", "mnuSend", "Caption", "Subir archivo a Velmora..."));
    send->setObjectName(QStringLiteral("mnuSend"));
    connect(send, &QAction::triggered, this, &TTrvW::_submitFile);
    sendAndEmailMenu->addAction(
        formText("TTrvW", "mnuSendEmail", "Caption", "Subir y enviar por email..."));
    connect(sendAndEmailMenu, &QMenu::aboutToHide, this, [this] { btnOpen->update(); });

    PingTimer = new QTimer(this);
    PingTimer->setInterval(10000);
    connect(PingTimer, &QTimer::timeout, this, &TTrvW::UploadPing);

    folderHint = new QLabel(nullptr, Qt::ToolTip);
    folderHint->setMargin(4);
    folderHintTimer = new QTimer(this);
    folderHintTimer->setSingleShot(true);
    connect(folderHintTimer, &QTimer::timeout, folderHint, &QWidget::hide);
    connect(this, &QObject::destroyed, folderHint, [hint = folderHint] { delete hint; });

    // Keyboard and assistive technology: every control that acts on a click takes the focus
    // (in the order the eye reads the window) and is pressed with Space or Enter; each picture
    // control is named by its hint.
    controls::installPictureAccessibility();
    for (Tvl_btn* b : {btnConnect, btnClose, btnOpen, btnOpcs, btnSsn, btnPrefs, btnCancel})
        b->setKeyboardPressable(true);
    lightConn->setKeyboardPressable(true);
    btnConnect->setAccessibleName(lblConnect->text());
    bgMain->setAccessibleName(windowTitle());
    bgMenuPane->setAccessibleName(windowTitle());
    gridQueue->setAccessibleName(i18n::tr(frmtest::archivos_pendientes2));
    const QList<QWidget*> tabOrder{TrvProgress1, btnConnect, gridQueue, lightConn, btnOpen,
                                   btnOpcs,      btnSsn,     btnPrefs,  btnCancel, btnClose};
    for (qsizetype i = 0; i + 1 < tabOrder.size(); ++i) setTabOrder(tabOrder[i], tabOrder[i + 1]);

    buildTray();
}

void TTrvW::buildTray() {
    trayIconMenu = new QMenu(this);
    QAction* show =
        trayIconMenu->addAction(formText("TTrvW", "mnuShow", "Caption", "Mostrar Aplicación"));
    QFont f = show->font();
    f.setBold(true);  // the default item
    show->setFont(f);
    show->setObjectName(QStringLiteral("mnuShow"));
    connect(show, &QAction::triggered, this, &TTrvW::_restoreApp);
    QAction* website = trayIconMenu->addAction(QString());
    website->setObjectName(QStringLiteral("mnuOpenWebsite"));
    connect(trayIconMenu, &QMenu::aboutToShow, this, [this, website] {
        website->setText(formText("TTrvW", "mnuOpenWebsite", "Caption", "Ir a ") +
                         QUrl(appAddress()).host());
    });
    connect(website, &QAction::triggered, this, &TTrvW::mnuOpenWebsiteClick);
    QAction* about =
        trayIconMenu->addAction(formText("TTrvW", "mnuAbout", "Caption", "Acerca de..."));
    about->setObjectName(QStringLiteral("mnuAbout"));
    connect(about, &QAction::triggered, this, &TTrvW::mnuAboutClick);
    trayIconMenu->addSeparator();
    QAction* close =
        trayIconMenu->addAction(QIcon(QString::fromLatin1(assets::kTrayClose)),
                                formText("TTrvW", "mnuClose", "Caption", "Cerrar Trelvan"));
    close->setObjectName(QStringLiteral("mnuClose"));
    connect(close, &QAction::triggered, this, &TTrvW::mnuCloseClick);

    notifier_ = new platform::DesktopNotifier(QStringLiteral("Velmora tools"),
                                              QStringLiteral("es.velmora.Trelvan"), this);
    SystrayIcon = new QSystemTrayIcon(assets::appIcon(), this);
    SystrayIcon->setToolTip(formText("TTrvW", "SystrayIcon", "Hint", "Velmora tools"));
    SystrayIcon->setContextMenu(trayIconMenu);
    connect(SystrayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason r) {
                if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
                    _restoreApp();
            });
    SystrayIcon->show();
}
