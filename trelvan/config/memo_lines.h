#pragma once
// MemoLines: lines bound for a read-only memo (the activity log, the debug traces), added
// together. A queue of small files writes a few lines a file, hundreds a second; adding each
// one by itself has the memo lay out and scroll once a line, a large share of the program's
// time. Lines wait here at most one frame (kDelayMs) after the first of them, or until
// flush(), and then go in with one update of the memo, in the order they came.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

class QPlainTextEdit;

namespace trelvan {

class MemoLines {
public:
    static constexpr int kDelayMs = 16;

    MemoLines();
    ~MemoLines();
    MemoLines(const MemoLines&) = delete;
    MemoLines& operator=(const MemoLines&) = delete;

    // The memo that receives the lines; the lines waiting for the previous one go to it first.
    // Lines added while there is none are dropped.
    void setMemo(QPlainTextEdit* memo);
    QPlainTextEdit* memo() const;
    // One line (a line break in it starts another line of the memo), cut to kMaxLineChars
    // characters and kMaxLineBreaks line breaks: a service's answer of megabytes keeps its
    // beginning here, and the memo stays quick to lay out.
    void append(const QString& line);
    static constexpr qsizetype kMaxLineChars = 2000;
    static constexpr qsizetype kMaxLineBreaks = 20;
    // Adds the waiting lines now.
    void flush();
    bool hasWaitingLines() const { return !waiting_.isEmpty(); }
    qsizetype waitingLineCount() const { return waitingLines_; }

    // Appends `text` (lines joined by '\n') to `memo` as new lines. A memo with a maximum line
    // count loses its oldest lines first, in one cut: dropping them one at a time while the text
    // goes in takes far longer for the same result.
    static void appendLines(QPlainTextEdit* memo, const QString& text, qsizetype lineCount);

private:
    QPointer<QPlainTextEdit> memo_;
    QStringList waiting_;
    qsizetype waitingLines_ = 0;
    QTimer timer_;
};

}  // namespace trelvan
