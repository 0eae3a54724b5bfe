#pragma once
// The activity log: kind + ">" + short date + " " + long time + " - " + message, shown in the
// preferences window's history memo. The memo keeps the newest lines only (see kMaxLines), so a
// tray program that runs for months does not grow without bound.

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QString>

class QPlainTextEdit;

QString formatLogLine(const QString& kind, const QString& message, const QDateTime& when,
                      const QLocale& locale = QLocale());

class ActivityLog {
public:
    static constexpr int kMaxLines = 10000;
    // The memo that receives the lines; lines written while there is none are dropped.
    void setMemo(QPlainTextEdit* memo);
    void write(const QString& kind, const QString& message);
    // Several lines of one kind at once (one update of the memo for a whole directory).
    void writeMany(const QString& kind, const QStringList& messages);

private:
    QPointer<QPlainTextEdit> memo_;
};
