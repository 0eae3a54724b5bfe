/*
 * Gives all callers one process-wide prompter and implements the scripted one, which takes answers
 * from queues instead of opening dialogs. The message and question shortcuts only fill a Prompt
 * and pass it to the virtual ask(), so a subclass needs one method for boxes of any shape. ask()
 * implementations are expected to pass the prompt through shown() first. setInstance() has to run
 * before the first question meant for its prompter; until then a scripted fallback answers.
 */
#include "prompter.h"

namespace platform {
namespace {
Prompter* g_prompter = nullptr;
}

Prompter& Prompter::instance() {
    // Also the case after setInstance(nullptr). The fallback is static, so its recorded prompts
    // last as long as the process.
    if (!g_prompter) {
        static ScriptedPrompter fallback;  // a program without a GUI never blocks on a question
        return fallback;
    }
    return *g_prompter;
}

void Prompter::setInstance(Prompter* prompter) { g_prompter = prompter; }

Prompt Prompter::shown(const Prompt& prompt) {
    Prompt p = prompt;
    p.text = boundedText(prompt.text, kMaxTextChars, kMaxTextLines);
    // The caption has tighter bounds of its own; icon, buttons and button texts stay as copied.
    p.caption = boundedText(prompt.caption, 200, 1);
    return p;
}

void Prompter::message(const QString& caption, const QString& text, Icon icon) {
    Prompt p;
    p.caption = caption;
    p.text = text;
    p.icon = icon;
    ask(p);
}

Answer Prompter::question(const QString& caption, const QString& text, Answer defaultButton,
                          Icon icon) {
    Prompt p;
    p.caption = caption;
    p.text = text;
    p.icon = icon;
    p.buttons = {Answer::Yes, Answer::No};
    p.defaultButton = defaultButton;
    return ask(p);
}

Answer Prompter::questionWithCancel(const QString& caption, const QString& text,
                                    Answer defaultButton) {
    Prompt p;
    p.caption = caption;
    p.text = text;
    p.icon = Icon::Question;
    p.buttons = {Answer::Yes, Answer::No, Answer::Cancel};
    p.defaultButton = defaultButton;
    return ask(p);
}

Answer ScriptedPrompter::ask(const Prompt& prompt) {
    prompts_.append(shown(prompt));
    // First in, first out, and not checked against the prompt's buttons: a script can answer Yes
    // to a box that offers only Ok.
    if (!answers_.empty()) {
        Answer a = answers_.front();
        answers_.pop_front();
        return a;
    }
    // Without a script, question() with no default gives Yes, the first of its two buttons, and
    // message() gives Ok.
    if (prompt.defaultButton != Answer::None) return prompt.defaultButton;
    return prompt.buttons.isEmpty() ? Answer::Ok : prompt.buttons.first();
}

QString ScriptedPrompter::openFile(const QString& title, const QString& startDir) {
    fileTitles_.append(title);
    fileStartDirs_.append(startDir);
    if (files_.empty()) return {};
    QString f = files_.front();
    files_.pop_front();
    return f;
}

QStringList ScriptedPrompter::openFiles(const QString& title, const QString& startDir) {
    fileTitles_.append(title);
    fileStartDirs_.append(startDir);
    if (fileLists_.empty()) return {};
    QStringList f = fileLists_.front();
    fileLists_.pop_front();
    return f;
}

void ScriptedPrompter::clear() {
    answers_.clear();
    files_.clear();
    fileLists_.clear();
    prompts_.clear();
    fileTitles_.clear();
    fileStartDirs_.clear();
}

}  // namespace platform
