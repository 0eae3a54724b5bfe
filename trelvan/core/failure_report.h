#pragma once
// What the user is told when a request fails: which failure it is (no answer, or the service's
// refusal), its cause in plain words, and whether a box is shown at all. The main window asks
// these and builds the texts.

#include <QString>
#include <QtGlobal>

#include "trelvan/service/worker_result.h"

namespace trelvan {

// "host:port" of a service address (the scheme's port when the address names none); empty for
// an address without a host.
QString serviceAddress(const QString& url);

// The cause a message names.
struct FailureCause {
    enum Kind {
        None,         // nothing to name
        NoAnswer,     // the request got no answer: `transport` says why
        ServiceText,  // what the service said: `text` (its "m", or its page as shown)
        FileError,    // the file could not be read: `text`, the worker's own
    };
    Kind kind = None;
    service::NoAnswerCause transport = service::NoAnswerCause::None;
    QString text;
    friend bool operator==(const FailureCause&, const FailureCause&) = default;
};

// How a failed registration, device step or login is reported. A refusal keeps the account
// texts and the account's attention look; no answer adds the cause line, and the light and
// the tray say that the service is out of reach instead.
struct OpeningFailureReport {
    bool causeLine = false;         // "Causa: ..." follows the message
    bool unreachable = false;       // the reconnect view says "Sin conexión con Velmora"
    bool accountAttention = false;  // the tray asks to look at the account
    friend bool operator==(const OpeningFailureReport&, const OpeningFailureReport&) = default;
};
OpeningFailureReport openingFailureReport(service::NoAnswerCause transport);

// A failed or refused command: a box, unless one is open already, the command belongs to a
// session that has ended since it was sent, or it is a keep-alive while an earlier keep-alive
// failure of the same upload has had its box already (during an outage the keep-alive fails at
// every tick); then the log line alone.
enum class CommandFailureReport { Box, LogOnly };
CommandFailureReport commandFailureReport(bool boxOpen, bool sessionEnded,
                                          bool keepAliveFailureShown = false);

// Whether a command that is about to go out still may: its session is open and is the one it
// was made for (a session opening started meanwhile ends the session it belonged to), and the
// command slot is still its own.
enum class CommandSend { Send, Drop };
CommandSend commandSend(bool sessionOpen, quint64 madeInSession, quint64 currentSession,
                        bool slotTakenMeanwhile);

}  // namespace trelvan
