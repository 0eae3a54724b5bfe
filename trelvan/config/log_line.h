#pragma once
// One line of the activity log: kind + ">" + short date + " " + long time + " - " + message. The
// kind names the area that wrote the line. The lines are shown in the preferences window's
// history memo (ActivityLog, activity_log.h); they are never written to a file.

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace trelvan {

// The kinds of log lines.
inline const QString kLogInfo = QStringLiteral("I");  // start information, configuration folders
inline const QString kLogRegistration = QStringLiteral("R");  // device registration
inline const QString kLogSession1 = QStringLiteral("S1");     // device session, first step
inline const QString kLogSession2 = QStringLiteral("S2");     // device session, second step
inline const QString kLogSession =
    QStringLiteral("S");  // a device session step the service refused
inline const QString kLogLogin = QStringLiteral("L");
inline const QString kLogCommand = QStringLiteral("C");
inline const QString kLogQueue = QStringLiteral("Q");  // files added to the queue
inline const QString kLogUpload = QStringLiteral("U");
inline const QString kLogError = QStringLiteral("E");  // file intake, queue file and folder lists

QString formatLogLine(const QString& kind, const QString& message, const QDateTime& when,
                      const QLocale& locale = QLocale());
// The time of a line: short date + " " + long time.
QString logLineTime(const QDateTime& when, const QLocale& locale = QLocale());
// A line whose time text (logLineTime) is already made.
QString logLine(const QString& kind, const QString& time, const QString& message);

// A time text of the current second, made again only when the second or the locale has changed
// since the last one (a change of time zone or summer time comes on a second's boundary too):
// a queue of small files writes many lines a second, and making the text takes longer than the
// rest of the line. Not thread-safe: one per thread.
class SecondTimeText {
public:
    using Make = QString (*)(const QDateTime& when, const QLocale& locale);
    explicit SecondTimeText(Make make) : make_(make) {}
    const QString& text(const QLocale& locale);

private:
    Make make_;
    bool made_ = false;
    qint64 second_ = 0;
    QLocale locale_;
    QString text_;
};

}  // namespace trelvan
