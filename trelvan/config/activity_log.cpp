#include "trelvan/config/activity_log.h"

#include <QDateTime>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace trelvan {

void ActivityLog::setMemo(QPlainTextEdit* memo) {
    memo_ = memo;
    if (memo_) memo_->setMaximumBlockCount(kMaxLines);
}

void ActivityLog::write(const QString& kind, const QString& message) {
    if (!memo_) return;
    memo_->appendPlainText(formatLogLine(kind, message, QDateTime::currentDateTime()));
}

void ActivityLog::writeMany(const QString& kind, const QStringList& messages) {
    if (!memo_ || messages.isEmpty()) return;
    const QDateTime now = QDateTime::currentDateTime();
    // Only the newest lines can stay in the memo: format just those.
    const qsizetype first = qMax<qsizetype>(0, messages.size() - kMaxLines);
    // Every line carries the same category and time: the start of a line is made once, and the
    // batch becomes one text without a string per line.
    const QString head = formatLogLine(kind, QString(), now);
    qsizetype length = 0;
    for (qsizetype i = first; i < messages.size(); ++i)
        length += head.size() + messages[i].size() + 1;
    QString text;
    text.reserve(length);
    for (qsizetype i = first; i < messages.size(); ++i) {
        if (i > first) text += u'\n';
        text += head;
        text += messages[i];
    }
    const qsizetype count = messages.size() - first;
    // A full memo would drop its oldest lines one block at a time while the batch goes in
    // (about 30 µs a line); removing them in one cut first gives the same text far sooner.
    const qsizetype excess = memo_->blockCount() + count - kMaxLines;
    if (excess >= memo_->blockCount()) {
        memo_->clear();
    } else if (excess > 0) {
        QTextCursor cut(memo_->document());
        cut.setPosition(memo_->document()->findBlockByNumber(int(excess)).position(),
                        QTextCursor::KeepAnchor);
        cut.removeSelectedText();
    }
    memo_->appendPlainText(text);
}

}  // namespace trelvan
