/*
 * Decides how failures are reported and whether a command may still go out, purely from the values
 * passed in, so callers must supply the current session and slot state.
 */
#include "trelvan/core/failure_report.h"

#include <QUrl>

namespace trelvan {

QString serviceAddress(const QString& url) {
    const QUrl parsed(url);
    if (parsed.host().isEmpty()) return {};
    const int port = parsed.port(parsed.scheme() == u"http" ? 80 : 443);
    // An IPv6 address takes its brackets, so that the port stays apart.
    const QString host = parsed.host().contains(u':') ? u'[' + parsed.host() + u']' : parsed.host();
    return host + u':' + QString::number(port);
}

OpeningFailureReport openingFailureReport(service::NoAnswerCause transport) {
    if (transport == service::NoAnswerCause::None) return {false, false, true};
    return {true, true, false};
}

CommandFailureReport commandFailureReport(bool boxOpen, bool sessionEnded,
                                          bool keepAliveFailureShown) {
    return boxOpen || sessionEnded || keepAliveFailureShown ? CommandFailureReport::LogOnly
                                                            : CommandFailureReport::Box;
}

CommandSend commandSend(bool sessionOpen, quint64 madeInSession, quint64 currentSession,
                        bool slotTakenMeanwhile) {
    // An open session is not enough: a command made in session 4 is dropped once session 5 is
    // current.
    if (!sessionOpen || madeInSession != currentSession || slotTakenMeanwhile)
        return CommandSend::Drop;
    return CommandSend::Send;
}

}  // namespace trelvan
