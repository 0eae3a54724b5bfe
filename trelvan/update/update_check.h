#pragma once
// The start-up update check of the main window (TTrvW::searchAutoupdate): asks the web host for
// the newest stable build and, when it is newer than this one and the user agrees, starts the
// updater vlx from the program's own folder with the build and the two document addresses.
//
// The version document is fetched and read off the owner's thread, within an overall time limit,
// so the window, the tray and the hand-over channel work while a slow web host answers; what it
// found reaches the owner's thread, which then asks the question (offer()).

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <stdexcept>

#include "platform/background_task.h"

class TAutoUpdater;
namespace autoupdate {
class HttpClient;
}

class UpdateCheck {
public:
    struct Input {
        QString programBuild;   // "129"
        QString checkSetting;   // stored value v: "0" switches the check off
        QString webBaseUrl;     // web host base address, e.g. "https://www.velmora.es"
        QString programDir;     // folder of the running program (trailing '/' optional)
        QString firstArgument;  // first command-line argument; "QQQ" skips the check
    };

    // vlx could not be started; meant to reach the program-wide failure handler.
    class LaunchError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // The longest the whole check may take: connecting, waiting and reading the version document.
    // A web host that has not answered by then (stalled, or trickling its answer) is given up on
    // without a word, as a host that cannot be reached.
    static constexpr int kTimeLimitMs = 30000;

    // What the check found arrives on the thread of `owner` (the main window).
    explicit UpdateCheck(QObject* owner);
    // Stops a check under way; it ends within about a second.
    ~UpdateCheck();
    UpdateCheck(const UpdateCheck&) = delete;
    UpdateCheck& operator=(const UpdateCheck&) = delete;

    // Starts the check, unless the input switches it off (false: not even a request goes out).
    // found(newer) runs on the owner's thread once the check has ended: newer is true when the
    // web host named a build newer than this one; false also when it failed or took longer than
    // timeLimitMs. An earlier check still under way is dropped.
    bool start(const Input& input, std::function<void(bool newer)> found,
               int timeLimitMs = kTimeLimitMs);
    bool isRunning() const { return task_.isRunning(); }

    // After a check that found a newer build, on the owner's thread: asks whether to update now
    // and, with Yes, starts vlx. Returns true when vlx was started. Questions go through
    // platform::Prompter, the start through platform::ProcessLauncher. Throws LaunchError when vlx
    // cannot be started.
    bool offer();

    static QString versionInfoUrl(const QString& webBaseUrl);
    static QString changeLogUrl(const QString& webBaseUrl);
    static QString updaterPath(const QString& programDir);

    // The engine of the last check (kept until this object ends); null before any check. Read it
    // only once found() has run.
    TAutoUpdater* engine() const { return engine_.get(); }

private:
    QObject* owner_;
    Input input_;
    std::unique_ptr<TAutoUpdater> engine_;
    std::unique_ptr<autoupdate::HttpClient> http_;
    QTimer timeLimit_;
    platform::BackgroundTask task_{owner_};  // last: it stops before the members it uses end
};
