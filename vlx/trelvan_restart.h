#pragma once
// TrelvanRestart: after a package has replaced trelvan's files, the running trelvan is asked to
// close through its single-instance channel ("trelvan QQQ": its closing sequence saves the queue
// and the window's placement), and once it has ended the new build is started. vlx was started by
// that trelvan, so the new one starts in the same desktop session, as the same user.

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

namespace vlx {

class TrelvanRestart : public QObject {
    Q_OBJECT
public:
    // program: the trelvan to start; runtimeDir: the user's runtime folder, where the running
    // trelvan holds its instance lock.
    TrelvanRestart(const QString& program, const QString& runtimeDir, QObject* parent = nullptr);

    // How long the running trelvan may take to close (its closing sequence ends an upload).
    void setCloseLimit(int ms) { closeLimitMs_ = ms; }
    // Asks the running trelvan to close, waits for its end and starts the new build; finished()
    // follows (at once when none runs).
    void start();
    bool active() const { return poll_.isActive(); }

    // Whether a trelvan of this user runs: its instance lock is held.
    static bool trelvanRunning(const QString& runtimeDir);

Q_SIGNALS:
    // started: the new build was started; false when the running one did not close in time or
    // the program could not be started.
    void finished(bool started);

private:
    void check();
    void startNew();

    QString program_;
    QString runtimeDir_;
    int closeLimitMs_ = 60000;
    QTimer poll_;
    QElapsedTimer waited_;
};

// The trelvan beside this vlx (both are installed in the same folder).
QString trelvanProgram();

}  // namespace vlx
