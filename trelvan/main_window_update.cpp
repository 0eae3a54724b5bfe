// The update check of the first show: it runs off the main thread, its question comes when the
// web host has answered.

#include <QCoreApplication>

#include "platform/paths.h"
#include "trelvan/main_window.h"
#include "trelvan/update/update_check.h"

QString TTrvW::webBaseUrl() const {
    const QString wu = iniProps_.value(trelvan::ConfigKey::WebUrl);
    if (wu.startsWith(u"http")) return wu.endsWith(u'/') ? wu.chopped(1) : wu;
    return trelvan::builtInWebUrl();
}

void TTrvW::searchAutoupdate() {
    if (!updateCheck_) updateCheck_ = std::make_unique<UpdateCheck>(this);
    UpdateCheck::Input in;
    in.programBuild = trelvan::programBuild();
    in.checkSetting = iniProps_.value(trelvan::ConfigKey::CheckUpdates);
    in.webBaseUrl = webBaseUrl();
    in.programDir = platform::programDir();
    in.firstArgument = state_.programArgs.value(0);
    // The window works on while the web host answers; the question comes once it has.
    updateCheck_->start(in, [this](bool newer) {
        if (newer && !closing_)
            updateCheck_->offer();  // a failure to start vlx reaches the fatal-error handler
    });
}
