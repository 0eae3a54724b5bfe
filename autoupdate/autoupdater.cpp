/*
 * Finds out whether a newer build exists, gathers the change entries between the running and the
 * newest build, and downloads the matching installer. The version document has to be read first,
 * because its newest version decides which builds and downloads of the change log count. The
 * change log is then fetched on demand and its results stay in the members until a different
 * version is needed. Two atomic flags carry a cancellation from another thread into the running
 * transfer.
 */
#include "autoupdate/autoupdater.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "autoupdate/autoupdate_texts.h"
#include "autoupdate/update_error.h"

using autoupdate::MarkupAttributes;
using autoupdate::UpdateError;

namespace {

// The execute bit serves both uses: a folder cannot be entered without it, and the installer
// cannot be run.
constexpr QFileDevice::Permissions kOwnerOnly =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

QString& manualAddress() {
    // The built-in web host written as a user would type it: no scheme.
    static QString address =
        QUrl(QStringLiteral(VELMORA_WEB_BASE_URL_DEFAULT))
            .adjusted(QUrl::RemoveScheme | QUrl::RemoveUserInfo | QUrl::RemovePath |
                      QUrl::RemoveQuery | QUrl::RemoveFragment)
            .toString()
            .mid(2) +  // "//host[:port]"
        QStringLiteral("/autoupdatetrv");
    return address;
}

// Empty text, text with trailing letters such as "12a" and numbers too large for int all give 0,
// which ranks below every real build.
int decimalOrZero(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

// Accepts "true" in any case or a whole number other than 0. Everything else is false, including
// "yes" and a missing attribute.
bool readBoolean(const QString& text) {
    if (text.compare(u"TRUE", Qt::CaseInsensitive) == 0) return true;
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok, 10);
    return ok && n != 0;
}

// How well a download element's platform fits this program: 2 for its own platform, 1 for the
// Windows names under which installers used to be listed, 0 for anything else (skipped).
int platformRank(const QString& platform) {
    if (platform.compare(u"LINUX", Qt::CaseInsensitive) == 0) return 2;
    if (platform.compare(u"WINDOWS", Qt::CaseInsensitive) == 0 ||
        platform.compare(u"WIN32", Qt::CaseInsensitive) == 0)
        return 1;
    return 0;
}

// Errors of the general kind pass through hasNewVersion(), which swallows only transfer failures.
UpdateError engineError(const QString& text) {
    return UpdateError(UpdateError::generalKind(), text);
}

}  // namespace

TAutoUpdater::TAutoUpdater(int currentVersion, const QString& versionInfoUrl,
                           const QString& changeLogUrl)
    : currentVersion_(currentVersion),
      versionInfoUrl_(versionInfoUrl),
      changeLogUrl_(changeLogUrl) {}

TAutoUpdater::~TAutoUpdater() = default;

QString TAutoUpdater::manualDownloadAddress() { return manualAddress(); }
void TAutoUpdater::setManualDownloadAddress(const QString& address) { manualAddress() = address; }

QString TAutoUpdater::installerBaseName(const QString& url) {
    QString name = url.mid(url.lastIndexOf(u'/') + 1);
    name = name.mid(name.lastIndexOf(u'\\') + 1);
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(QChar(0)))
        return QStringLiteral("update");
    return name;
}

// Created on first use, so parsing a document that is already at hand sets up no HTTP client.
autoupdate::HttpClient& TAutoUpdater::http() {
    if (!internetAccess_) internetAccess_ = std::make_unique<autoupdate::HttpClient>();
    return *internetAccess_;
}

// cancelled_ is set first: once the transfer sees abortRequested_ and fails, downloadInstaller()
// must already find cancelled_ true to return without an error.
void TAutoUpdater::cancelDownload() {
    cancelled_ = true;
    abortRequested_ = true;
}

bool TAutoUpdater::hasNewVersion() {
    // An abort left over from an earlier download would otherwise stop this fetch at once.
    abortRequested_ = false;
    try {
        readVersionInfo();
    } catch (const UpdateError& e) {
        // Only failures of the connection, an abort or a refused body count as "no new version";
        // errors of other kinds reach the caller.
        if (e.kind() != UpdateError::internetKind() && e.kind() != UpdateError::abortKind() &&
            e.kind() != UpdateError::writeKind())
            throw;
        return false;
    }
    return currentVersion_ < newestVersion_;
}

void TAutoUpdater::readVersionInfo() {
    readVersionInfoDocument(http().get(versionInfoUrl_, &abortRequested_));
}

void TAutoUpdater::readVersionInfoDocument(const QByteArray& document) {
    // Cleared first, so a document without a stable element leaves version 0 and hasNewVersion()
    // answers false for any current version from 0 up.
    newestVersion_ = 0;
    newestVersionText_.clear();
    // Forgetting the listed build makes the next readChangeLog() fetch again, even if the version
    // turns out the same.
    listedBuild_ = 0;
    autoupdate::readMarkup(document, [this](const QString& name, const MarkupAttributes& atts) {
        if (name.compare(u"stable", Qt::CaseInsensitive) != 0) return true;
        newestVersionText_ = atts.value(QStringLiteral("value"));
        newestVersion_ = decimalOrZero(newestVersionText_);
        // Returning false ends the parse, so the first stable element decides.
        return false;
    });
}

void TAutoUpdater::readChangeLog() {
    // Before any version information has been read both are 0, so nothing is fetched. On a new
    // object the installer address is then still empty, and downloadInstaller() answers with the
    // manual address.
    if (listedBuild_ == newestVersion_) return;  // read already for this version
    readChangeLogDocument(http().get(changeLogUrl_, &abortRequested_));
}

void TAutoUpdater::readChangeLogDocument(const QByteArray& document) {
    // Everything gathered from an earlier document is dropped, since the text handler only
    // appends.
    fixes_.clear();
    changes_.clear();
    additions_.clear();
    installerUrl_.clear();
    installerFileName_ = QStringLiteral("update");
    installerCommand_ = QStringLiteral("\"$DOWNLOAD\"");
    restartNeeded_ = true;
    installerRank_ = 0;
    listedBuild_ = 0;
    autoupdate::readMarkup(
        document,
        [this](const QString& name, const MarkupAttributes& atts) {
            onChangeLogStartTag(name, atts);
            return true;
        },
        [this](const QString& text) {
            onChangeLogText(text);
            return true;
        });
    // listedBuild_ is the highest build not above the newest. With newest 120 and entries 118, 119
    // and 121 it ends at 119, so the document does not cover version 120 and is refused.
    if (listedBuild_ != newestVersion_)
        throw engineError(i18n::tr(autoupdate::texts::registro_cambios_version) +
                          newestVersionText_ + i18n::tr(autoupdate::texts::no_encontrada) +
                          QString::number(listedBuild_) + u'.');
}

void TAutoUpdater::onChangeLogStartTag(const QString& name, const MarkupAttributes& atts) {
    if (name.compare(u"build", Qt::CaseInsensitive) == 0) {
        // The build stays current for the elements that follow, until the next build tag replaces
        // it. No end tag is reported here.
        currentBuild_ = decimalOrZero(atts.value(QStringLiteral("version")));
        if (currentBuild_ <= newestVersion_ && currentBuild_ > listedBuild_)
            listedBuild_ = currentBuild_;
    } else if (name.compare(u"download", Qt::CaseInsensitive) == 0) {
        // Among the downloads of the newest build, the own platform's wins over the Windows
        // names whatever their order; among equals, the last one.
        const int rank = platformRank(atts.value(QStringLiteral("platform")));
        // With WINDOWS, LINUX and WIN32 in that order the ranks are 1, 2 and 1: LINUX replaces
        // WINDOWS, and WIN32 fails the comparison with 2. Equal ranks pass, so the later one wins.
        if (currentBuild_ == newestVersion_ && rank > 0 && rank >= installerRank_) {
            installerRank_ = rank;
            installerUrl_ = atts.value(QStringLiteral("url"));
            installerFileName_ = installerBaseName(installerUrl_);
            installerCommand_ = atts.value(QStringLiteral("execute"));
            restartNeeded_ = readBoolean(atts.value(QStringLiteral("restart")));
        }
    }
    currentElement_ = name;
}

void TAutoUpdater::onChangeLogText(const QString& text) {
    // Takes the builds after the running one up to the newest. Running 118 with newest 120
    // collects 119 and 120 and skips 118 and 121.
    if (currentVersion_ < currentBuild_ && currentBuild_ <= newestVersion_) {
        QString* target = nullptr;
        if (currentElement_.compare(u"fix", Qt::CaseInsensitive) == 0)
            target = &fixes_;
        else if (currentElement_.compare(u"add", Qt::CaseInsensitive) == 0)
            target = &additions_;
        else if (currentElement_.compare(u"change", Qt::CaseInsensitive) == 0)
            target = &changes_;
        if (target) *target += text + QStringLiteral("\r\n");
    }
    // Only the text directly after a start tag belongs to it. Without this, the line break after a
    // closing fix tag would be added as another entry.
    currentElement_.clear();
}

QString TAutoUpdater::changeText() {
    abortRequested_ = false;
    readChangeLog();
    return changes_ + additions_ + fixes_;
}

void TAutoUpdater::downloadInstaller(const QString& dir,
                                     const autoupdate::ProgressCallback& onProgress) {
    // Both flags are cleared before the change log is read, so a cancellation counts from here on.
    cancelled_ = false;
    abortRequested_ = false;
    readChangeLog();
    if (installerUrl_.isEmpty())
        throw engineError(
            i18n::tr(autoupdate::texts::direccion_no_determinada) + QStringLiteral("\r\n") +
            i18n::tr(autoupdate::texts::descargue_manualmente) + manualDownloadAddress() +
            i18n::tr(autoupdate::texts::intentelo_mas_tarde));

    downloadDir_ = dir.isEmpty() ? QDir::tempPath() : dir;
    // installerPath() simply joins folder and file name, so the folder must end in a slash. The
    // bare form without it is for the directory calls.
    if (!downloadDir_.endsWith(u'/')) downloadDir_ += u'/';
    const QString bare = downloadDir_.chopped(1);
    // mkdir() also fails when the folder exists, so isDir() settles whether that matters. It
    // creates only the last level; the parent must exist.
    if (!QDir().mkdir(bare, kOwnerOnly) && !QFileInfo(bare).isDir())
        throw engineError(i18n::tr(autoupdate::texts::directorio_temporal) + downloadDir_ +
                          i18n::tr(autoupdate::texts::no_puede_ser_creado));
    // The folder the caller names is owner-only, also when it existed before (the shared
    // temporary folder is never changed).
    if (!dir.isEmpty()) QFile::setPermissions(bare, kOwnerOnly);

    try {
        fetchInstaller(onProgress);
    } catch (const UpdateError& e) {
        if (cancelled_) return;  // the partial file stays
        // Whatever the inner kind was, the caller gets the general kind, with the original kind's
        // name kept in the text.
        throw engineError(i18n::tr(autoupdate::texts::no_se_puede_descargar) +
                          QStringLiteral("\r\n") + e.kind() + u':' + e.message());
    }
}

void TAutoUpdater::fetchInstaller(const autoupdate::ProgressCallback& onProgress) {
    // A file left by an earlier attempt is replaced, never written through: the new one is made
    // afresh, readable by its owner only (a link planted in a shared folder is not followed).
    QFile::remove(installerPath());
    QFile file(installerPath());
    // NewOnly makes the open fail if something still exists at the path, for example when the
    // removal above did not succeed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw UpdateError(UpdateError::fileKind(),
                          i18n::tr(autoupdate::texts::no_se_puede_crear_archivo)
                              .arg(installerPath(), file.errorString()));
    file.setPermissions(kOwnerOnly);  // a program: runnable and readable by its owner only
    // Catches a cancellation that arrived while the folder and file were being prepared, before
    // any request for the installer.
    if (cancelled_)
        throw UpdateError(UpdateError::abortKind(), QStringLiteral("Operation aborted"));
    // The body goes straight to the file as it arrives: memory stays flat whatever the size.
    const qint64 size = http().get(
        installerUrl_,
        [&file](const char* data, size_t n) { return file.write(data, qint64(n)) == qint64(n); },
        onProgress, &abortRequested_);
    // QFile buffers writes, so a full disk may show only here, after every write() has reported
    // success.
    if (!file.flush())
        throw UpdateError(UpdateError::writeKind(),
                          i18n::tr(autoupdate::texts::no_se_puede_escribir)
                              .arg(installerPath(), file.errorString()));
    // An empty body is treated as a failure, so that an empty file is not taken for an installer.
    if (size == 0) throw UpdateError(UpdateError::abortKind(), QStringLiteral("Operation aborted"));
}
