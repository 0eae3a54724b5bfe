/*
 * Holds decisions for the preferences window as plain functions of their arguments, without state.
 */
#include "trelvan/config/preferences_actions.h"

namespace prefs {

QString trimmedText(const QString& text) {
    // The limit of 33 takes in the space (32), tabs and line breaks, but not the no-break space
    // (160).
    qsizetype b = 0, e = text.size();
    while (b < e && text.at(b).unicode() < 33) ++b;
    while (e > b && text.at(e - 1).unicode() < 33) --e;
    return text.mid(b, e - b);
}

QUrl serviceAddress(const QString& base, const QString& path) {
    QUrl url(base + path, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return {};
    return url;
}

QString unlinkMarker(bool deviceLinked, const QString& computerName) {
    return deviceLinked ? computerName : QStringLiteral("*");
}

CloseActions closeActions(const DialogOutcome& outcome, bool sessionOpen) {
    CloseActions a;
    a.deviceLinked = outcome.linked;
    if (!outcome.accepted) return a;
    a.savePrefs = true;
    a.clearDeviceId = !outcome.linked;
    // A session already open on a linked computer only needs its preferences saved; after an
    // unlink the code goes on and chooses a connection step anew.
    if (sessionOpen && outcome.linked) return a;
    if (outcome.username.isEmpty() || outcome.password.isEmpty())
        a.connect = Connect::NoAccount;
    else if (outcome.savePass)
        a.connect = Connect::Register;
    else
        a.connect = Connect::Login;
    return a;
}

}  // namespace prefs
