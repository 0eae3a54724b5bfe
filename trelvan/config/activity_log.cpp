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
    if (messages.isEmpty()) return;
    writeMany(kind, messages.size(),
              [&messages](qsizetype i, QString& text) { text += messages[i]; });
}

void ActivityLog::writeMany(const QString& kind, qsizetype count,
                            const std::function<void(qsizetype i, QString& text)>& appendMessage) {
    if (!memo_ || count <= 0) return;
    const QDateTime now = QDateTime::currentDateTime();
    // Only the newest lines can stay in the memo: format just those.
    const qsizetype first = qMax<qsizetype>(0, count - kMaxLines);
    // Every line carries the same category and time: the start of a line is made once, and the
    // batch becomes one text without a string per line.
    const QString head = formatLogLine(kind, QString(), now);
    QString text;
    for (qsizetype i = first; i < count; ++i) {
        if (i > first) text += u'\n';
        text += head;
        appendMessage(i, text);
    }
    count -= first;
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
