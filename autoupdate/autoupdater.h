#pragma once
// TAutoUpdater: the update engine shared by trelvan (the start-up question) and vlx (changes,
// download). It reads the version-information document (newest stable build) and the change-log
// document (entries per build, installer address) from the service's web host and downloads the
// newest installer. It shows nothing: failures are raised as autoupdate::UpdateError with fixed
// texts that the caller shows.
//
// Threads: one thread at a time uses the engine; cancelDownload() may be called from any thread
// while a fetch runs (it only sets flags that the transfer polls).

#include <QString>
#include <atomic>
#include <memory>

#include "autoupdate/http_client.h"
#include "autoupdate/markup_reader.h"

class TAutoUpdater {
public:
    TAutoUpdater(int currentVersion, const QString& versionInfoUrl, const QString& changeLogUrl);
    ~TAutoUpdater();
    TAutoUpdater(const TAutoUpdater&) = delete;
    TAutoUpdater& operator=(const TAutoUpdater&) = delete;

    // Reads the version-information document; currentVersion < newestVersion. Any failure of the
    // HTTP layer answers false without a word.
    bool hasNewVersion();
    // Reads the change log if needed; changes, then additions, then fixes.
    QString changeText();
    // Reads the change log if needed and streams the newest installer into dir (the temporary
    // directory when empty) as a new file readable by its owner only. Returns quietly when
    // cancelled; the partial file then stays.
    void downloadInstaller(const QString& dir, const autoupdate::ProgressCallback& onProgress = {});
    // Marks the download as cancelled and aborts the transfer in progress. Any thread.
    void cancelDownload();
    QString installerPath() const { return downloadDir_ + installerFileName_; }

    int currentVersion() const { return currentVersion_; }
    int newestVersion() const { return newestVersion_; }
    QString newestVersionText() const { return newestVersionText_; }
    int listedBuild() const { return listedBuild_; }
    bool cancelled() const { return cancelled_.load(); }
    QString downloadDir() const { return downloadDir_; }
    QString installerUrl() const { return installerUrl_; }
    QString installerFileName() const { return installerFileName_; }
    QString installerCommand() const { return installerCommand_; }
    bool restartNeeded() const { return restartNeeded_; }

    // The address the user is told to visit when no installer address is known (host without
    // scheme + "/autoupdatetrv"; the default follows the built-in web host).
    static QString manualDownloadAddress();
    static void setManualDownloadAddress(const QString& address);

    // The file name for an installer address: the part after the last '/', as a base name that
    // cannot leave the download directory ("update" when nothing usable is left).
    static QString installerBaseName(const QString& url);

    // The parsing halves of hasNewVersion() and the change-log reading, for a document already
    // fetched (used by the fuzz targets). readChangeLogDocument raises UpdateError when the
    // document does not list the newest version.
    void readVersionInfoDocument(const QByteArray& document);
    void readChangeLogDocument(const QByteArray& document);

private:
    autoupdate::HttpClient& http();
    void readVersionInfo();
    void readChangeLog();
    void onChangeLogStartTag(const QString& name, const autoupdate::MarkupAttributes& atts);
    void onChangeLogText(const QString& text);
    void fetchInstaller(const autoupdate::ProgressCallback& onProgress);

    std::unique_ptr<autoupdate::HttpClient> internetAccess_;
    int currentVersion_;
    QString newestVersionText_;
    QString versionInfoUrl_;
    QString changeLogUrl_;
    QString downloadDir_;
    int newestVersion_ = 0;
    QString installerUrl_;
    QString changes_;
    QString fixes_;
    QString additions_;
    QString installerFileName_ = QStringLiteral("update");
    QString installerCommand_ = QStringLiteral("\"$DOWNLOAD\"");
    bool restartNeeded_ = true;
    int installerRank_ = 0;  // platform fit of the chosen download (reading state)
    int currentBuild_ = 0;
    QString currentElement_;
    int listedBuild_ = 0;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> abortRequested_{false};  // aborts the fetch in progress
};
