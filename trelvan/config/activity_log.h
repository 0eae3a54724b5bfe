#pragma once
// The activity log as the user sees it: its lines (log_line.h) in the preferences window's
// history memo. The memo keeps the newest lines only (see kMaxLines), so a tray program that
// runs for months does not grow without bound. Lines reach the memo together, at most a frame
// after they were written (MemoLines, memo_lines.h); each carries the time it was written.

#include <QString>
#include <QStringList>
#include <functional>

#include "trelvan/config/log_line.h"
#include "trelvan/config/memo_lines.h"

class QPlainTextEdit;

namespace trelvan {

class ActivityLog {
public:
    static constexpr int kMaxLines = 10000;
    // The memo that receives the lines; lines written while there is none are dropped.
    void setMemo(QPlainTextEdit* memo);
    void write(const QString& kind, const QString& message);
    // Several lines of one kind at once (one update of the memo for a whole directory), after
    // the lines still waiting.
    void writeMany(const QString& kind, const QStringList& messages);
    // The same for `count` messages that are not strings of their own: appendMessage(i, text)
    // appends the i-th message to `text`. Only the newest kMaxLines are asked for, oldest first.
    void writeMany(const QString& kind, qsizetype count,
                   const std::function<void(qsizetype i, QString& text)>& appendMessage);
    // Puts the lines still waiting into the memo now.
    void flush() { lines_.flush(); }

private:
    MemoLines lines_;
    SecondTimeText time_{&logLineTime};  // in the application's locale
};

}  // namespace trelvan
