/*
 * Fetches the version document in a background task, compares builds and, when asked, offers the
 * update. start() sets up engine_ and hands the task raw pointers to it and to http_; the outcome
 * comes back through found, after which offer() reads the same engine_ and the saved input_. The
 * time limit only asks the task to stop, so a late check also ends through found.
 */
#include "trelvan/update/update_check.h"

#include "autoupdate/autoupdater.h"
#include "autoupdate/http_client.h"
#include "autoupdate/update_error.h"
#include "platform/desktop.h"
#include "platform/prompter.h"
#include "trelvan/update/update_texts.h"

namespace {
// Drops all trailing slashes, as the paths added to the base begin with one.
QString trimmedBase(QString base) {
    while (base.endsWith(u'/')) base.chop(1);
    return base;
}
}  // namespace

UpdateCheck::UpdateCheck(QObject* owner) : owner_(owner) {
    timeLimit_.setSingleShot(true);
    // The fetch polls the task's stop flag: it ends at once and reports that it found nothing.
    QObject::connect(&timeLimit_, &QTimer::timeout, owner_, [this] { task_.requestStop(); });
}

UpdateCheck::~UpdateCheck() { task_.stop(); }

QString UpdateCheck::versionInfoUrl(const QString& webBaseUrl) {
    return trimmedBase(webBaseUrl) + QStringLiteral("/plugins/es/trelvan/versioninfo.html");
}

QString UpdateCheck::changeLogUrl(const QString& webBaseUrl) {
    return trimmedBase(webBaseUrl) + QStringLiteral("/plugins/es/trelvan/versiondetail.html");
}

QString UpdateCheck::updaterPath(const QString& programDir) {
    QString dir = programDir;
    if (!dir.endsWith(u'/')) dir += u'/';
    return dir + QStringLiteral("vlx");
}

bool UpdateCheck::start(const Input& input, std::function<void(bool newer)> found,
                        int timeLimitMs) {
    if (input.firstArgument == u"QQQ") return false;  // a close request: no check at all
    if (input.checkSetting == u"0") return false;
    // Must come before engine_ is replaced, because an earlier task still uses the old engine
    // through a raw pointer.
    task_.stop();
    input_ = input;
    const QString versionInfo = versionInfoUrl(input.webBaseUrl);
    engine_ = std::make_unique<TAutoUpdater>(input.programBuild.toInt(), versionInfo,
                                             changeLogUrl(input.webBaseUrl));
    if (!http_) http_ = std::make_unique<autoupdate::HttpClient>();
    TAutoUpdater* engine = engine_.get();
    autoupdate::HttpClient* http = http_.get();
    // The engine and the client belong to the work until its outcome is delivered.
    task_.start(
        [engine, http, versionInfo](const platform::BackgroundTask::Run& run) {
            try {
                engine->readVersionInfoDocument(http->get(versionInfo, &run.stopFlag()));
            } catch (const autoupdate::UpdateError&) {
                return false;  // unreachable, refused, too slow or unreadable: no offer
            }
            // With build 129 installed, a newest build of 130 gives true and 129 gives false.
            return engine->currentVersion() < engine->newestVersion();
        },
        [this, found = std::move(found)](bool newer) {
            timeLimit_.stop();
            if (found) found(newer);
        });
    // Starting the timer again also discards what was left of an earlier check's limit.
    timeLimit_.start(timeLimitMs);
    return true;
}

bool UpdateCheck::offer() {
    // Also covers a call before any check, when engine_ is still null.
    if (!engine_ || engine_->newestVersion() <= engine_->currentVersion()) return false;
    using namespace trelvan::update_texts;
    const QString caption =
        i18n::tr(velmora_trelvan) + QStringLiteral(" [v") + input_.programBuild + u']';
    const QString text = i18n::tr(existe_una_nueva_version_disponible) + QStringLiteral(" [v") +
                         QString::number(engine_->newestVersion()) + QStringLiteral("]\r\n") +
                         i18n::tr(desea_actualizar_ahora_la_aplicacion);
    // Declining gives the same false as having no newer build; a failed start throws instead.
    if (platform::Prompter::instance().question(caption, text) != platform::Answer::Yes)
        return false;

    const QString program = updaterPath(input_.programDir);
    // vlx accepts only a build followed by two addresses; with anything else it ends without
    // showing a window.
    if (!platform::ProcessLauncher::instance().startDetached(
            program, {input_.programBuild, versionInfoUrl(input_.webBaseUrl),
                      changeLogUrl(input_.webBaseUrl)}))
        throw LaunchError("the updater could not be started: " + program.toStdString());
    return true;
}
