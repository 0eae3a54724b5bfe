// The state the user can see outside the window: the tray icon's look and hint, and the upload
// detail ("2 de 6", what is left, speed, time left) on the footer line.

#include <QLabel>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTimer>

#include "assets/assets.h"
#include "i18n/catalogue.h"
#include "trelvan/controls/format_size.h"
#include "trelvan/main_texts.h"
#include "trelvan/main_window.h"

namespace {
constexpr int kTraySide = 64;

// The first frame (normal look) of a button strip of three frames.
QPixmap firstFrame(const char* strip) {
    const QPixmap all = assets::picture(QString::fromLatin1(strip), 2.0);
    return all.copy(0, 0, all.width() / 3, all.height());
}

// The application icon with a badge in its lower right corner, on a round backing of the given
// colour (none: transparent) so that it reads at tray size; greyed out when offline.
QIcon composeTrayIcon(const QPixmap& badge, bool grey, const QColor& backing = QColor()) {
    QPixmap base = assets::appIcon().pixmap(kTraySide, kTraySide);
    if (grey) {
        QImage img = base.toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < img.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                const int g = qGray(line[x]);
                line[x] = qRgba(g, g, g, qAlpha(line[x]) * 3 / 4);
            }
        }
        base = QPixmap::fromImage(img);
    }
    QPainter painter(&base);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = kTraySide * 9 / 16;
    const QRect corner(kTraySide - side, kTraySide - side, side, side);
    int inner = side;
    if (backing.isValid()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(backing);
        painter.drawEllipse(corner);
        inner = side * 3 / 4;
    }
    const QSize fitted = badge.size().scaled(inner, inner, Qt::KeepAspectRatio);
    QRect at(QPoint(0, 0), fitted);
    at.moveCenter(corner.center());
    painter.drawPixmap(at, badge);
    painter.end();
    return QIcon(base);
}

QString durationText(qint64 seconds) {
    if (seconds < 60) return i18n::tr(frmtest::segundos).arg(qMax<qint64>(1, seconds));
    const qint64 minutes = (seconds + 30) / 60;
    if (minutes < 60) return i18n::tr(frmtest::minutos).arg(minutes);
    return i18n::tr(frmtest::horas_y_minutos).arg(minutes / 60).arg(minutes % 60);
}
}  // namespace

QIcon TTrvW::trayIcon(TrayLook look) {
    switch (look) {
        case TrayLook::Connected:
            return composeTrayIcon(assets::picture(QString::fromLatin1(assets::kLightOn), 2.0),
                                   false);
        case TrayLook::Uploading:
            return composeTrayIcon(firstFrame(assets::kBtnOpen), false, QColor(0x1f, 0x4e, 0x8c));
        case TrayLook::Offline:
            return composeTrayIcon(assets::picture(QString::fromLatin1(assets::kLightOff), 2.0),
                                   true);
        case TrayLook::Attention:
            return composeTrayIcon(firstFrame(assets::kBtnCancel), false, QColor(0xc0, 0x1c, 0x1c));
    }
    return assets::appIcon();
}

trelvan::TrayState TTrvW::trayState() const {
    trelvan::TrayInputs in;
    in.uploadFailing = uploadFailing_;
    in.uploading = bool(state_.uploadWorker);
    in.attention = attention_ ? attentionCause_ : AttentionCause::None;
    in.connected = connected_;
    in.unreachable = unreachable_;
    in.hasAccount = state_.accountReady || state_.deviceLinked;
    return trelvan::trayState(in);
}

void TTrvW::noteAttention(AttentionCause cause) {
    attentionCause_ = cause;
    attention_ = cause != AttentionCause::None;
    _updateTrayState();
}

// Brings the meter up to date with the queue: the head is the file being sent, the rest waits.
void TTrvW::syncUploadMeter() {
    if (!state_.uploadWorker && theQ_->isEmpty()) {
        uploadMeter_.reset();
        return;
    }
    const qint64 waitingBytes = theQ_->isEmpty() ? 0 : theQ_->totalBytes() - theQ_->head().size;
    uploadMeter_.waitingChanged(qMax<qsizetype>(0, theQ_->count() - 1), waitingBytes);
}

QString TTrvW::uploadDetail(bool full) const {
    const trelvan::UploadMeter& m = uploadMeter_;
    QStringList parts;
    parts << (full ? i18n::tr(frmtest::subiendo_n_de_m) : i18n::tr(frmtest::n_de_m))
                 .arg(m.fileNumber())
                 .arg(qMax(m.fileNumber(), m.fileCount()));
    if (full && m.bytesLeft() > 0)
        parts << i18n::tr(frmtest::restantes).arg(trelvan::formatSize(m.bytesLeft()));
    if (m.speed() > 0)
        parts
            << i18n::tr(frmtest::por_segundo).arg(trelvan::formatSize(qMax<qint64>(1, m.speed())));
    if (m.secondsLeft() >= 0) parts << durationText(m.secondsLeft());
    return parts.join(QStringLiteral(" · "));
}

QString TTrvW::trayStateText() const {
    using Hint = trelvan::TrayHint;
    switch (trayState().hint) {
        case Hint::UploadDetail:
            return uploadDetail(true);
        case Hint::FileNotSent:
            return i18n::tr(frmtest::atencion_archivo_no_subido);
        case Hint::AccountRefused:
            return i18n::tr(frmtest::atencion_conexion_rechazada);
        case Hint::QueueNotSaved:
            return i18n::tr(frmtest::atencion_lista_no_guardada);
        case Hint::Connected:
            return i18n::tr(frmtest::conectado_a_velmora);
        case Hint::Unreachable:
            return i18n::tr(frmtest::sin_conexion_con_velmora);
        case Hint::NoConnection:
            return i18n::tr(frmtest::sin_conexion_estado);
        case Hint::NoAccount:
            return i18n::tr(frmtest::sin_cuenta_configurada);
    }
    return {};
}

void TTrvW::_updateTrayState() {
    if (!theQ_) return;
    // Connected again: a refused link, or a service out of reach, is over.
    if (connected_ && attentionCause_ == AttentionCause::Link) {
        attention_ = false;
        attentionCause_ = AttentionCause::None;
    }
    if (connected_) unreachable_ = false;
    syncUploadMeter();
    const TrayLook look = trayLook();
    const QString hint = i18n::formText("TTrvW", "SystrayIcon", "Hint", "Velmora tools") +
                         QStringLiteral(" — ") + trayStateText();
    if (!ui_.SystrayIcon) return;
    if (shownTrayLook_ != look) {
        shownTrayLook_ = look;
        QIcon& icon = trayIcons_[int(look)];
        if (icon.isNull()) icon = trayIcon(look);
        ui_.SystrayIcon->setIcon(icon);
    }
    if (ui_.SystrayIcon->toolTip() != hint) ui_.SystrayIcon->setToolTip(hint);
}

// Once a second while uploading: a transfer that stalls shows its speed falling, and files
// added meanwhile are counted, even when no progress report comes.
void TTrvW::uploadDetailTick() {
    if (!state_.uploadWorker) {
        detailTimer_->stop();
        return;
    }
    if (!state_.uploadWorker->transferPaused()) uploadMeter_.tick(uploadClock_.elapsed());
    showUploadDetail();
}

void TTrvW::uploadBytesSent(qint64 sent) {
    uploadMeter_.bytesSent(sent, uploadClock_.elapsed());
    // The footer line and the hint change at most four times a second.
    if (detailShown_.isValid() && detailShown_.elapsed() < 250) return;
    detailShown_.start();
    showUploadDetail();
}

void TTrvW::queueGrew() {
    if (!state_.uploadWorker || detailRefreshQueued_) return;
    detailRefreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        detailRefreshQueued_ = false;
        showUploadDetail();
    });
}

void TTrvW::showUploadDetail() {
    if (!state_.uploadWorker) return;
    syncUploadMeter();
    _setLblInfo(uploadDetail(false));
    _updateTrayState();
}
