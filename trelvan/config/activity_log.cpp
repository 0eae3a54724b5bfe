#include "trelvan/config/activity_log.h"

#include <QPlainTextEdit>

namespace trelvan {

void ActivityLog::setMemo(QPlainTextEdit* memo) {
    lines_.setMemo(memo);
    if (memo) memo->setMaximumBlockCount(kMaxLines);
}

void ActivityLog::write(const QString& kind, const QString& message) {
    if (!lines_.memo()) return;
    lines_.append(logLine(kind, time_.text(QLocale()), message));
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
    const QString head = logLine(kind, time_.text(QLocale()), QString());
    QString text;
    for (qsizetype i = first; i < count; ++i) {
        if (i > first) text += u'\n';
        text += head;
        appendMessage(i, text);
    }
    MemoLines::appendLines(memo, text, count - first);
}

}  // namespace trelvan
