#pragma once
// Every modal question, message and file dialog of the programs goes through a Prompter, so that
// tests can script the answers and read what was asked. The real one (QtPrompter) uses Qt dialogs.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>

#include "platform/bounded_text.h"

namespace platform {

enum class Icon { None, Information, Warning, Error, Question };
enum class Answer { None, Ok, Cancel, Yes, No, Abort, Retry, Ignore };

struct Prompt {
    QString caption;
    QString text;
    Icon icon = Icon::None;
    QList<Answer> buttons{Answer::Ok};
    QMap<Answer, QString> buttonTexts;  // custom captions for some buttons
    Answer defaultButton = Answer::None;
};

class Prompter {
public:
    // The most a box shows of its text (every prompter applies it): room for the longest
    // message of the programs with a list of file names, far below what holds a window.
    static constexpr qsizetype kMaxTextChars = 3000;
    static constexpr qsizetype kMaxTextLines = 40;
    // The prompt as a box shows it: its text bounded as above. Every text is shown as plain
    // text, never as rich text: what a service or a file name says cannot become a link.
    static Prompt shown(const Prompt& prompt);

    virtual ~Prompter() = default;
    virtual Answer ask(const Prompt& prompt) = 0;
    // Open-file dialog; empty when the user cancels.
    virtual QString openFile(const QString& title, const QString& startDir) = 0;
    // Open-files dialog that takes several files; empty when the user cancels.
    virtual QStringList openFiles(const QString& title, const QString& startDir) = 0;

    // Shortcuts for the common shapes; defaultButton is the one Enter presses (None: the first).
    // A message with an OK button.
    void message(const QString& caption, const QString& text, Icon icon = Icon::None);
    // Yes/No, question icon unless told otherwise.
    Answer question(const QString& caption, const QString& text,
                    Answer defaultButton = Answer::None, Icon icon = Icon::Question);
    // Yes/No/Cancel, question icon.
    Answer questionWithCancel(const QString& caption, const QString& text,
                              Answer defaultButton = Answer::None);

    // The process-wide prompter (QtPrompter in the programs, ScriptedPrompter in tests).
    static Prompter& instance();
    static void setInstance(Prompter* prompter);  // not owned
};

// Answers from a script; records every prompt as a box would show it (Prompter::shown). With an
// empty script it answers the prompt's default button (or its first one) and the file dialog
// answers empty.
class ScriptedPrompter : public Prompter {
public:
    Answer ask(const Prompt& prompt) override;
    QString openFile(const QString& title, const QString& startDir) override;
    QStringList openFiles(const QString& title, const QString& startDir) override;

    void setNextAnswer(Answer a) { answers_.push_back(a); }
    void setNextFile(const QString& path) { files_.push_back(path); }
    // The next choice of the several-files dialog (an empty list: the user cancels).
    void setNextFiles(const QStringList& paths) { fileLists_.push_back(paths); }
    // The folder each file dialog opened in.
    QStringList fileDialogStartDirs() const { return fileStartDirs_; }
    const QList<Prompt>& prompts() const { return prompts_; }
    QStringList fileDialogTitles() const { return fileTitles_; }
    void clear();

private:
    std::deque<Answer> answers_;
    std::deque<QString> files_;
    std::deque<QStringList> fileLists_;
    QList<Prompt> prompts_;
    QStringList fileTitles_;
    QStringList fileStartDirs_;
};

}  // namespace platform
