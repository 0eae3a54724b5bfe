#include "trelvan/config/memo_lines.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "platform/bounded_text.h"

namespace trelvan {

MemoLines::MemoLines() {
    timer_.setSingleShot(true);
    timer_.setInterval(kDelayMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] { flush(); });
}

MemoLines::~MemoLines() { flush(); }

void MemoLines::setMemo(QPlainTextEdit* memo) {
    flush();
    memo_ = memo;
}

QPlainTextEdit* MemoLines::memo() const { return memo_.data(); }

namespace {
qsizetype linesIn(const QString& entry) { return 1 + entry.count(u'\n'); }
}  // namespace

void MemoLines::append(const QString& text) {
    if (!memo_) return;
    const QString line = platform::boundedText(text, kMaxLineChars, kMaxLineBreaks + 1);
    waiting_ << line;
    waitingLines_ += linesIn(line);
    // A memo that keeps only its newest lines would cut the older waiting ones again at once:
    // they are let go now, so that a long run without a flush (100,000 files handed over in
    // one go) holds no more than the memo does.
    const int max = memo_->maximumBlockCount();
    while (max > 0 && waiting_.size() > 1 && waitingLines_ - linesIn(waiting_.first()) >= max) {
        waitingLines_ -= linesIn(waiting_.first());
        waiting_.removeFirst();
    }
    if (!timer_.isActive()) timer_.start();
}

void MemoLines::flush() {
    timer_.stop();
    if (waiting_.isEmpty()) return;
    const QString text = waiting_.join(u'\n');
    const qsizetype lines = waitingLines_;
    waiting_.clear();
    waitingLines_ = 0;
    if (memo_) appendLines(memo_, text, lines);
}

void MemoLines::appendLines(QPlainTextEdit* memo, const QString& text, qsizetype lineCount) {
    const int max = memo->maximumBlockCount();
    if (max > 0) {
        const qsizetype excess = memo->blockCount() + lineCount - max;
        if (excess >= memo->blockCount()) {
            memo->clear();
        } else if (excess > 0) {
            QTextCursor cut(memo->document());
            cut.setPosition(memo->document()->findBlockByNumber(int(excess)).position(),
                            QTextCursor::KeepAnchor);
            cut.removeSelectedText();
        }
    }
    memo->appendPlainText(text);
}

}  // namespace trelvan
