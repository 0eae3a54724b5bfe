// Dragging, the tray, the balloon, the information line, grow and shrink, the About box.

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

#include "i18n/catalogue.h"
#include "platform/bounded_text.h"
#include "platform/desktop.h"
#include "platform/prompter.h"
#include "trelvan/controls/vl_btn.h"
#include "trelvan/controls/vl_pan.h"
#include "trelvan/main_texts.h"
#include "trelvan/main_window.h"

namespace {
std::optional<bool> g_trayOverride;
}

void TTrvW::setTrayAvailableOverride(std::optional<bool> available) { g_trayOverride = available; }

bool TTrvW::trayAvailable() const {
    if (g_trayOverride) return *g_trayOverride;
    return ui_.SystrayIcon && QSystemTrayIcon::isSystemTrayAvailable();
}

// ---- Dragging: the window itself, its background and the strip above the footer ----

void TTrvW::bindDragSurface(Tvl_pan* surface) {
    connect(surface, &TvlControl::mouseDown, this, [this, surface](Qt::MouseButton, int x, int y) {
        const QPoint inWindow = surface->mapTo(this, QPoint(x, y));
        Panel1MouseDown(inWindow.x(), inWindow.y());
    });
    connect(surface, &TvlControl::mouseMove, this,
            [this](int, int) { Panel1MouseMove(QCursor::pos()); });
    connect(surface, &TvlControl::mouseUp, this,
            [this](Qt::MouseButton, int, int) { Panel1MouseUp(); });
}

void TTrvW::Panel1MouseDown(int x, int y) {
    dragging = true;
    dragOffsetX = x;
    dragOffsetY = y;
    // Where the compositor places windows itself (Wayland), only it can move them.
    if (QGuiApplication::platformName().startsWith(u"wayland") && windowHandle()) {
        dragging = false;
        windowHandle()->startSystemMove();
    }
}

void TTrvW::Panel1MouseMove(QPoint global) {
    if (!dragging) return;
    move(global.x() - dragOffsetX, global.y() - dragOffsetY);
}

void TTrvW::Panel1MouseUp() { dragging = false; }

void TTrvW::mousePressEvent(QMouseEvent* event) {
    Panel1MouseDown(event->position().toPoint().x(), event->position().toPoint().y());
}
void TTrvW::mouseMoveEvent(QMouseEvent* event) {
    Panel1MouseMove(event->globalPosition().toPoint());
}
void TTrvW::mouseReleaseEvent(QMouseEvent*) { Panel1MouseUp(); }

// ---- Tray ----

void TTrvW::_minimizeApp() {
    _setLblInfo(QString());
    if (!trayAvailable()) {
        // Without a tray the window would be unreachable once hidden: minimise it instead,
        // so it stays on the task bar. It is stored as a hidden window would be (normal), so
        // the next start shows it; a window that was minimised already stays minimised.
        if (!(windowState() & Qt::WindowMinimized)) minimizedByButton_ = true;
        showMinimized();
        _savePrefs();
        return;
    }
    hide();
    if (state_.balloonPending) {
        state_.balloonPending = false;
        _showTrayBalloon(
            i18n::tr(frmtest::velmora_trelvan),
            i18n::tr(frmtest::velmora_permanecera_aqui_minimizado_para_cuando_lo_necesite));
    }
    _savePrefs();
}

void TTrvW::_restoreApp() {
    state_.windowRestored = true;
    if (attention_) noteAttention(AttentionCause::None);  // the user is looking now
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    _savePrefs();
}

void TTrvW::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && !(windowState() & Qt::WindowMinimized))
        minimizedByButton_ = false;
    // FormWindowStateChange: a window minimised by the system goes to the tray, no balloon.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) &&
        trayAvailable() && isVisible()) {
        QTimer::singleShot(0, this, [this] {
            if (windowState() & Qt::WindowMinimized) hide();
        });
    }
}

void TTrvW::_showTrayBalloon(const QString& title, const QString& text) {
    if (!trayAvailable()) return;
    if (!notifier_->notify(title, text))
        ui_.SystrayIcon->showMessage(
            title,
            platform::boundedText(text, platform::DesktopNotifier::kMaxBodyChars,
                                  platform::DesktopNotifier::kMaxBodyLines),
            QSystemTrayIcon::Information);
    Q_EMIT balloonShown(title, text);
}

void TTrvW::_setLblInfo(const QString& text) {
    ui_.lblInfo->setVisible(!text.isEmpty());
    ui_.lblInfo->setText(text);
    ui_.lblInfo->setToolTip(platform::plainToolTip(text));
}

// ---- Grow and shrink around the queue list ----

void TTrvW::_resizeWin(bool expand) {
    int h = height();
    if (expand == state_.queueExpanded) return;
    if (expand) {
        state_.resizing = true;
        while (h < 351) {
            ui_.panelFooter->move(ui_.panelFooter->x(), h - 29);
            ui_.bgMenuPane->move(ui_.bgMenuPane->x(), h - 31);
            setFixedHeight(h);
            QCoreApplication::processEvents();
            h += 3;
        }
        ui_.gridQueue->show();
        state_.queueExpanded = true;
    } else {
        ui_.gridQueue->hide();
        h = height();
        state_.resizing = true;
        while (h > 184) {
            ui_.bgMenuPane->move(ui_.bgMenuPane->x(), h - 31);
            ui_.panelFooter->move(ui_.panelFooter->x(), h - 29);
            setFixedHeight(h);
            QCoreApplication::processEvents();
            h -= 3;
        }
        state_.queueExpanded = false;
    }
    state_.resizing = false;
}

void TTrvW::fitQueueList() {
    if (theQ_ && !state_.resizing &&
        trelvan::queueListShown(theQ_->count(), connected_ && bool(state_.uploadWorker)))
        _resizeWin(true);
}

void TTrvW::_setBtnOpcsVisible(bool show) {
    const bool visible = show && state_.accountReady;
    ui_.btnOpcs->setVisible(visible);
    ui_.btnSsn->setVisible(visible);
}

void TTrvW::btnOpcsClick() {
    if (!state_.accountReady) return;
    // Opens at its button: above it, as the button sits at the bottom of the window (Qt moves it
    // below or aside when the screen has no room there).
    const QSize menu = ui_.popFolders->sizeHint();
    ui_.popFolders->popup(ui_.btnOpcs->mapToGlobal(QPoint(0, -menu.height())));
}

QString TTrvW::appAddress() const {
    return i18n::Catalogue::strings().translate(QStringLiteral("frmtest.app_address"),
                                                state_.baseUrl);
}

void TTrvW::mnuOpenWebsiteClick() { platform::Browser::instance().openUrl(appAddress()); }

void TTrvW::mnuAboutClick() {
    platform::Prompter::instance().message(
        i18n::tr(frmtest::velmora_trelvan),
        i18n::tr(frmtest::copyright) + trelvan::kCR + i18n::tr(frmtest::version) +
            QStringLiteral(": ") + trelvan::programBuild() + trelvan::kCR +
            i18n::tr(frmtest::servicio) + QStringLiteral(": ") + state_.baseUrl,
        platform::Icon::Information);
}
