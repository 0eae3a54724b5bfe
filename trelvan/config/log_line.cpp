/*
 * Joins kind, time and message into a log line, and keeps the last time text so that it can be
 * reused within the same second.
 */
#include "trelvan/config/log_line.h"

#include <QRegularExpression>

namespace trelvan {

namespace {
// The locale's long time format without the time-zone name that Qt adds to it.
QString longTimeFormat(const QLocale& locale) {
    // Removes a separate run of t with its brackets and leading spaces: "h:mm:ss AP t" becomes
    // "h:mm:ss AP".
    static const QRegularExpression zone(QStringLiteral("\\s*\\(?\\bt+\\b\\)?"));
    return locale.timeFormat(QLocale::LongFormat).remove(zone).trimmed();
}
}  // namespace

QString formatLogLine(const QString& kind, const QString& message, const QDateTime& when,
                      const QLocale& locale) {
    return logLine(kind, logLineTime(when, locale), message);
}

QString logLine(const QString& kind, const QString& time, const QString& message) {
    return kind + u'>' + time + QStringLiteral(" - ") + message;
}

QString logLineTime(const QDateTime& when, const QLocale& locale) {
    return locale.toString(when.date(), QLocale::ShortFormat) + u' ' +
           locale.toString(when.time(), longTimeFormat(locale));
}

const QString& SecondTimeText::text(const QLocale& locale) {
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    // Rounds down before 1970 as well: -1 ms gives second -1, where plain division would give 0
    // and merge it with the second after.
    const qint64 second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    if (!made_ || second != second_ || locale != locale_) {
        text_ = make_(QDateTime::fromMSecsSinceEpoch(ms), locale);
        made_ = true;
        second_ = second;
        locale_ = locale;
    }
    return text_;
}

}  // namespace trelvan
