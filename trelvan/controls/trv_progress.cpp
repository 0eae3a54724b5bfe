/*
 * Draws a two-look widget and turns clicks and keys into signals. One flag picks the idle or the
 * uploading look, and the percentage, bar width and texts are worked out from the stored values at
 * each paint, not cached. To start an upload, the name and size are set first and setIdle(false)
 * comes last, because it asks for the repaint and announces the new name. setProgress and setIdle
 * note the old percentage and name before they change state, so that assistive technology hears
 * only of real differences.
 */
#include "trelvan/controls/trv_progress.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "trelvan/controls/format_size.h"
#include "trelvan/controls/keyboard_focus.h"
#include "trelvan/controls/trvprogress_texts.h"

namespace {

// Where the idle text's shadow and the text itself go (left, top, right, bottom exclusive).
const QRect kIdleShadowRect(QPoint(48, 3), QPoint(229, 66));
// One pixel left of and above the shadow box. QRect includes both corner points, so the box is 182
// pixels wide (47 to 228).
const QRect kIdleTextRect(QPoint(47, 2), QPoint(228, 65));
// Uploading look: name band, percentage band, size band.
const QRect kNameBand(QPoint(11, 10), QPoint(182, 35));
const QPoint kNameAt(13, 12);
const QRect kPercentBand(QPoint(11, 36), QPoint(182, 48));
const QPoint kPercentAt(13, 36);
// Lies inside the percentage band, so both texts share one line: the percentage starts at x 13,
// the size at x 96.
const QRect kSizeBand(QPoint(94, 36), QPoint(182, 48));
const QPoint kSizeAt(96, 36);
const QColor kPercentColor(198, 108, 40);

// drawText takes a baseline, so the ascent is added to make `at` the top left corner.
// QRect::right() is inclusive, hence the + 1: the name gets 182 + 1 - 13 = 170 pixels before it is
// elided. Save and restore keep the clip from cutting off the next text.
void drawTopLeft(QPainter& painter, const QRect& band, QPoint at, const QString& text) {
    painter.save();
    painter.setClipRect(band);
    const QFontMetrics metrics(painter.font());
    painter.drawText(at + QPoint(0, metrics.ascent()),
                     metrics.elidedText(text, Qt::ElideRight, band.right() + 1 - at.x()));
    painter.restore();
}

}  // namespace

TTrvProgress::TTrvProgress(QWidget* parent) : QWidget(parent) {
    resize(250, 78);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAcceptDrops(false);            // drops belong to the window
    setFocusPolicy(Qt::StrongFocus);  // Space or Enter opens the file dialog as a click does
}

QString TTrvProgress::accessibleText() const {
    if (idle_) return QString(idleText()).replace(u'\n', u' ');
    // The percentage is the control's value (see picture_accessible); the name says only when
    // the service is processing the file that has arrived.
    return percent() == 100 ? uploadName_ + QStringLiteral(" ") + percentText() : uploadName_;
}

// Call after the state has changed, with values taken before. Idle counts as 0. Going from 501 to
// 504 of 1000 stays at 50 and raises nothing; going from 99 to 100 raises both events, since the
// name then gains the processing text.
void TTrvProgress::reportAccessibleChange(int oldPercent, const QString& oldName) {
#if QT_CONFIG(accessibility)
    if (!QAccessible::isActive()) return;
    const int now = idle_ ? 0 : percent();
    if (now != oldPercent) {
        QAccessibleValueChangeEvent event(this, now);
        QAccessible::updateAccessibility(&event);
    }
    if (accessibleText() != oldName) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
#else
    Q_UNUSED(oldPercent);
    Q_UNUSED(oldName);
#endif
}

// Callers other than the mouse can reach this while the control is disabled or hidden, so both are
// checked here.
void TTrvProgress::press() {
    if (isEnabled() && isVisible()) Q_EMIT clicked();
}

void TTrvProgress::keyPressEvent(QKeyEvent* event) {
    if (controls::isPressKey(event)) {
        press();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TTrvProgress::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void TTrvProgress::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void TTrvProgress::setPicture(QPixmap& slot, const QPixmap& picture) {
    slot = picture;
    update();
}

void TTrvProgress::setPngIdle(const QPixmap& picture) { setPicture(pngIdle_, picture); }
void TTrvProgress::setPngProgress(const QPixmap& picture) { setPicture(pngProgress_, picture); }
void TTrvProgress::setPngBar(const QPixmap& picture) { setPicture(pngBar_, picture); }

// percent() divides by MaxValue alone; MinValue only limits later setProgress calls.
void TTrvProgress::setMinValue(int value) {
    minValue_ = value;
    update();
}

// Changes the percentage at once: Progress 50 drops from 50 % to 25 % when the maximum goes from
// 100 to 200.
void TTrvProgress::setMaxValue(int value) {
    maxValue_ = value;
    update();
}

void TTrvProgress::setProgress(int value) {
    if (value < minValue_) value = minValue_;
    // Checked last, so the maximum wins if the two limits are crossed.
    if (value > maxValue_) value = maxValue_;
    if (value == progress_) return;
    const int oldPercent = idle_ ? 0 : percent();
    const QString oldName = accessibleText();
    progress_ = value;
    update();
    reportAccessibleChange(oldPercent, oldName);
}

// Runs in full even when the look stays the same, so a name or size written just before still gets
// its repaint.
void TTrvProgress::setIdle(bool on) {
    const int oldPercent = idle_ ? 0 : percent();
    const QString oldName = accessibleText();
    idle_ = on;
    showHint_ = on;
    if (on) {
        uploadName_.clear();
        uploadSize_ = 0;
        // setProgress would lift 0 to a MinValue above 0 and report a change halfway through this
        // one.
        progress_ = 0;  // directly, without limiting
    }
    update();
    reportAccessibleChange(oldPercent, oldName);
}

void TTrvProgress::setFolderCaption(const QString& caption) {
    folderCaption_ = caption;
    update();
}

// Holds the full folder name; paintIdle builds its own copy with the name shortened to fit.
QString TTrvProgress::idleText() const {
    return i18n::tr(trvprogress::arrastre_sus_archivos_aqui) + u'\n' +
           i18n::tr(trvprogress::para_subir_a) + u" \"" + folderCaption_ + u'"';
}

int TTrvProgress::percent() const {
    if (maxValue_ == 0) return 0;  // undefined; shown as nothing done yet
    // Truncated so that 100, which switches to the processing text, is not shown early: 999 of
    // 1000 gives 99. Dividing as double also avoids integer overflow.
    return static_cast<int>(std::trunc(static_cast<double>(progress_) / maxValue_ * 100.0));
}

int TTrvProgress::barWidth() const {
    const double w = std::nearbyint(percent() * static_cast<double>(kBarFullWidth) / 100.0);
    // Lowering MaxValue can leave Progress above it: 80 of 50 is 160 %, or 250 pixels, held here
    // to 156. An ordinary 33 % gives 51.48, so 51.
    return qBound(0, static_cast<int>(w), kBarFullWidth);
}

QString TTrvProgress::percentText() const {
    const int p = percent();
    if (p == 100) return i18n::tr(trvprogress::procesando);
    if (p > 0) return QString::number(p) + u'%';
    return {};
}

QString TTrvProgress::sizeText() const { return trelvan::formatSize(uploadSize_); }

bool TTrvProgress::event(QEvent* event) {
    // Returning true keeps QWidget from showing the tool tip during an upload.
    if (event->type() == QEvent::ToolTip && !showHint_) {
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

void TTrvProgress::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (idle_)
        paintIdle(painter);
    else
        paintUploading(painter);
    // The focus mark, around the picture when there is one.
    const QRect area =
        pngIdle_.isNull() ? rect() : QRect(QPoint(0, 0), pngIdle_.deviceIndependentSize().toSize());
    controls::paintFocusFrame(painter, *this, area.adjusted(1, 1, -2, -2));
}

void TTrvProgress::paintIdle(QPainter& painter) {
    if (!pngIdle_.isNull()) painter.drawPixmap(QPoint(0, 0), pngIdle_);
    QFont f = font();
    f.setPointSize(8);
    const QString prefix = i18n::tr(trvprogress::para_subir_a) + u" \"";
    // A folder line too wide for the text box is set condensed first, and only then is the
    // folder name shortened in the middle.
    if (QFontMetrics(f).horizontalAdvance(prefix + folderCaption_ + u'"') > kIdleTextRect.width())
        f.setStretch(QFont::SemiCondensed);
    painter.setFont(f);
    const QFontMetrics metrics(f);
    // Width left for the folder name once the prefix and closing quote are measured in the final
    // font, condensed or not.
    const int room = kIdleTextRect.width() - metrics.horizontalAdvance(prefix + u'"');
    const QString folder = metrics.elidedText(folderCaption_, Qt::ElideMiddle, room);
    const QString text =
        i18n::tr(trvprogress::arrastre_sus_archivos_aqui) + u'\n' + prefix + folder + u'"';

    const int flags = Qt::AlignHCenter | Qt::AlignVCenter;
    // The black shadow goes first so that the white text, one pixel up and left, covers it.
    painter.setPen(Qt::black);
    painter.drawText(kIdleShadowRect, flags, text);
    painter.setPen(Qt::white);
    painter.drawText(kIdleTextRect, flags, text);
}

void TTrvProgress::paintUploading(QPainter& painter) {
    if (!pngProgress_.isNull()) painter.drawPixmap(QPoint(0, 0), pngProgress_);
    const int w = barWidth();
    // The whole bar picture is scaled into the width reached, 78 pixels at 50 %, not cropped.
    if (w > 0 && !pngBar_.isNull())
        painter.drawPixmap(QRect(kBarLeft, kBarTop, w, kBarHeight), pngBar_);

    QFont f = font();
    f.setPointSize(9);
    painter.setFont(f);
    painter.setPen(Qt::white);
    drawTopLeft(painter, kNameBand, kNameAt, uploadName_);

    f.setPointSize(8);
    painter.setFont(f);
    painter.setPen(kPercentColor);
    drawTopLeft(painter, kPercentBand, kPercentAt, percentText());
    drawTopLeft(painter, kSizeBand, kSizeAt, sizeText());
}

void TTrvProgress::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) leftPressed_ = true;
}

void TTrvProgress::mouseReleaseEvent(QMouseEvent* event) {
    // Other buttons leave the flag alone, so they cannot cancel a left press in progress.
    if (event->button() != Qt::LeftButton) return;
    const bool wasPressed = leftPressed_;
    // Cleared before the signal, since a connected slot may run its own event loop, as a dialog
    // does.
    leftPressed_ = false;
    if (wasPressed && rect().contains(event->position().toPoint())) Q_EMIT clicked();
}

void TTrvProgress::enterEvent(QEnterEvent* /*event*/) {
    if (isEnabled()) Q_EMIT mouseEnter();
}

void TTrvProgress::leaveEvent(QEvent* /*event*/) {
    if (isEnabled()) Q_EMIT mouseLeave();
}
