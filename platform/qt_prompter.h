#pragma once
#include "prompter.h"

namespace platform {

// Modal Qt message boxes and file dialogs.
class QtPrompter : public Prompter {
public:
    Answer ask(const Prompt& prompt) override;
    QString openFile(const QString& title, const QString& startDir) override;
    QStringList openFiles(const QString& title, const QString& startDir) override;
};

}  // namespace platform
