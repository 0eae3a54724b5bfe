/*
 * Shows prompts as modal Qt boxes and file dialogs. ask() bounds the prompt, translates icon and
 * buttons to their Qt counterparts, runs the box and maps the clicked button back to an Answer.
 * The file dialogs have no parent window and return Qt's empty result on cancel.
 */
#include "qt_prompter.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace platform {
namespace {
QMessageBox::StandardButton toStandard(Answer a) {
    // There is no default label, so a compiler that checks enum switches can point out an Answer
    // added later.
    switch (a) {
        case Answer::Ok:
            return QMessageBox::Ok;
        case Answer::Cancel:
            return QMessageBox::Cancel;
        case Answer::Yes:
            return QMessageBox::Yes;
        case Answer::No:
            return QMessageBox::No;
        case Answer::Abort:
            return QMessageBox::Abort;
        case Answer::Retry:
            return QMessageBox::Retry;
        case Answer::Ignore:
            return QMessageBox::Ignore;
        case Answer::None:
            break;
    }
    return QMessageBox::NoButton;
}

QMessageBox::Icon toIcon(Icon icon) {
    switch (icon) {
        case Icon::Information:
            return QMessageBox::Information;
        case Icon::Warning:
            return QMessageBox::Warning;
        case Icon::Error:
            return QMessageBox::Critical;
        case Icon::Question:
            return QMessageBox::Question;
        case Icon::None:
            break;
    }
    return QMessageBox::NoIcon;
}
}  // namespace

Answer QtPrompter::ask(const Prompt& asked) {
    const Prompt prompt = shown(asked);
    QMessageBox box(toIcon(prompt.icon), prompt.caption, QString());
    // Before the text: a box guesses rich text from a tag on the first line, and a service's
    // answer or a file name may put one there (a link a click would open).
    box.setTextFormat(Qt::PlainText);
    box.setText(prompt.text);
    // Keyed by button object, because a custom caption changes the text but not the Answer behind
    // it.
    QMap<QAbstractButton*, Answer> map;
    for (Answer a : prompt.buttons) {
        QAbstractButton* b = box.addButton(toStandard(a));
        if (prompt.buttonTexts.contains(a)) b->setText(prompt.buttonTexts.value(a));
        map.insert(b, a);
        // With defaultButton None no listed button normally matches, and the box picks its own
        // default.
        if (a == prompt.defaultButton) box.setDefaultButton(qobject_cast<QPushButton*>(b));
    }
    box.exec();
    // A null or unknown clicked button gives None, so callers have to be ready for an answer that
    // was not among the buttons.
    return map.value(box.clickedButton(), Answer::None);
}

QString QtPrompter::openFile(const QString& title, const QString& startDir) {
    return QFileDialog::getOpenFileName(nullptr, title, startDir);
}

QStringList QtPrompter::openFiles(const QString& title, const QString& startDir) {
    return QFileDialog::getOpenFileNames(nullptr, title, startDir);
}

}  // namespace platform
