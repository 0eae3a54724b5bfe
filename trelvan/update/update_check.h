#pragma once
// The start-up update check of the main window (TTrvW::searchAutoupdate): asks the update engine
// for the newest stable build and, when it is newer than this one and the user agrees, starts the
// updater vlx from the program's own folder with the build and the two document addresses.
// Runs on the caller's thread and blocks it while the version document is fetched.

#include <QString>
#include <memory>
#include <stdexcept>

class TAutoUpdater;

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

    UpdateCheck();
    ~UpdateCheck();

    // Returns true when vlx was started. Questions go through platform::Prompter, the start
    // through platform::ProcessLauncher. Throws LaunchError when vlx cannot be started.
    bool searchAutoupdate(const Input& input);

    static QString versionInfoUrl(const QString& webBaseUrl);
    static QString changeLogUrl(const QString& webBaseUrl);
    static QString updaterPath(const QString& programDir);

    // The engine of the last check (kept until this object ends); null before any check.
    TAutoUpdater* engine() const { return engine_.get(); }

private:
    std::unique_ptr<TAutoUpdater> engine_;
};
