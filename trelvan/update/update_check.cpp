#include "trelvan/update/update_check.h"

#include "autoupdate/autoupdater.h"
#include "platform/desktop.h"
#include "platform/prompter.h"
#include "trelvan/update/update_texts.h"

namespace {
QString trimmedBase(QString base) {
    while (base.endsWith(u'/')) base.chop(1);
    return base;
}
}  // namespace

UpdateCheck::UpdateCheck() = default;
UpdateCheck::~UpdateCheck() = default;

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

bool UpdateCheck::searchAutoupdate(const Input& input) {
    if (input.firstArgument == u"QQQ") return false;  // a close request: no check at all
    if (input.checkSetting == u"0") return false;
    const QString versionInfo = versionInfoUrl(input.webBaseUrl);
    const QString changeLog = changeLogUrl(input.webBaseUrl);
    engine_ = std::make_unique<TAutoUpdater>(input.programBuild.toInt(), versionInfo, changeLog);
    if (!engine_->hasNewVersion()) return false;

    using namespace trelvan::update_texts;
    const QString caption =
        i18n::tr(velmora_trelvan) + QStringLiteral(" [v") + input.programBuild + u']';
    const QString text = i18n::tr(existe_una_nueva_version_disponible) + QStringLiteral(" [v") +
                         QString::number(engine_->newestVersion()) + QStringLiteral("]\r\n") +
                         i18n::tr(desea_actualizar_ahora_la_aplicacion);
    if (platform::Prompter::instance().question(caption, text) != platform::Answer::Yes)
        return false;

    const QString program = updaterPath(input.programDir);
    if (!platform::ProcessLauncher::instance().startDetached(
            program, {input.programBuild, versionInfo, changeLog}))
        throw LaunchError("the updater could not be started: " + program.toStdString());
    return true;
}
