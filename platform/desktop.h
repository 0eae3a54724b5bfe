#pragma once
// Opening addresses in the user's browser and starting other programs, behind interfaces that
// tests replace with recorders.

#include <QList>
#include <QString>
#include <QStringList>

namespace platform {

// A tooltip that shows `text` as it is: a tooltip guesses rich text from a tag, and a file or
// folder name may hold one. Plain text without tags stays as it is.
QString plainToolTip(const QString& text);

class Browser {
public:
    virtual ~Browser() = default;
    virtual bool openUrl(const QString& url) = 0;
    static Browser& instance();
    static void setInstance(Browser* browser);  // not owned
};

class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // Starts program with args as a new process, without waiting; false when it cannot start.
    virtual bool startDetached(const QString& program, const QStringList& args) = 0;
    // Runs program with args and waits for its end. Its standard output and error, merged, go
    // to *output. Returns the exit status, or -1 when it could not start or crashed (*output
    // then says why).
    virtual int run(const QString& program, const QStringList& args, QString* output) = 0;
    static ProcessLauncher& instance();
    static void setInstance(ProcessLauncher* launcher);  // not owned
};

class RecordingBrowser : public Browser {
public:
    bool openUrl(const QString& url) override {
        urls.append(url);
        return true;
    }
    QStringList urls;
};

class RecordingLauncher : public ProcessLauncher {
public:
    struct Call {
        QString program;
        QStringList args;
    };
    bool startDetached(const QString& program, const QStringList& args) override {
        calls.append({program, args});
        return result;
    }
    int run(const QString& program, const QStringList& args, QString* output) override {
        calls.append({program, args});
        if (output) *output = runOutput;
        return runStatus;
    }
    QList<Call> calls;
    bool result = true;
    int runStatus = 0;  // what run() answers
    QString runOutput;  // and what it reports as the program's output
};

// The real implementations (QDesktopServices / QProcess).
class SystemBrowser : public Browser {
public:
    bool openUrl(const QString& url) override;
};
class SystemLauncher : public ProcessLauncher {
public:
    bool startDetached(const QString& program, const QStringList& args) override;
    int run(const QString& program, const QStringList& args, QString* output) override;
};

}  // namespace platform
