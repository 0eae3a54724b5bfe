#include "trelvan/config/activity_log.h"

#include <QDateTime>
#include <QPlainTextEdit>

namespace trelvan {

void ActivityLog::setMemo(QPlainTextEdit* memo) {
    lines_.setMemo(memo);
    if (memo) memo->setMaximumBlockCount(kMaxLines);
}

QString ActivityLog::timeNow() {
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    const QLocale locale;
    // The local time shown changes only with the second (a change of time zone or summer time
    // comes on a second's boundary too).
    if (timeText_.isEmpty() || second != timeSecond_ || locale != timeLocale_) {
        timeText_ = logLineTime(QDateTime::fromMSecsSinceEpoch(ms), locale);
        timeSecond_ = second;
        timeLocale_ = locale;
    }
    return timeText_;
}

void ActivityLog::write(const QString& kind, const QString& message) {
    if (!lines_.memo()) return;
    lines_.append(logLine(kind, timeNow(), message));
}

void ActivityLog::writeMany(const QString& kind, const QStringList& messages) {
    if (messages.isEmpty()) return;
    writeMany(kind, messages.size(),
              [&messages](qsizetype i, QString& text) { text += messages[i]; });
}

void ActivityLog::writeMany(const QString& kind, qsizetype count,
                            const std::function<void(qsizetype i, QString& text)>& appendMessage) {
    QPlainTextEdit* memo = lines_.memo();
    if (!memo || count <= 0) return;
    lines_.flush();
    // Only the newest lines can stay in the memo: format just those.
    const qsizetype first = qMax<qsizetype>(0, count - kMaxLines);
    // Every line carries the same category and time: the start of a line is made once, and the
    // batch becomes one text without a string per line.
    const QString head = logLine(kind, timeNow(), QString());
    QString text;
    for (qsizetype i = first; i < count; ++i) {
        if (i > first) text += u'\n';
        text += head;
        appendMessage(i, text);
    }
    MemoLines::appendLines(memo, text, count - first);
}

}  // namespace trelvan
