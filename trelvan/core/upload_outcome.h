#pragma once
// What the end of one upload means, decided from the worker's result code, the answer body and
// the transport's cause when there was no answer: the completion handler of the main window
// asks this and acts on the answer.

#include <QString>

#include "trelvan/core/failure_report.h"

namespace trelvan {

struct UploadOutcome {
    enum Kind {
        Success,       // status 200, "e" exactly "0"
        Refusal,       // status 200 with any other "e", or a body that is no JSON object
        Cancellation,  // the worker was stopped on request
        Failure,       // any other status: the service's error page, no answer, an unreadable file
    };
    Kind kind = Failure;
    // Refusal and Failure: what the messages give as the cause. A refusal or an error page
    // that is a JSON object with a reason ("m") gives that reason; any other refusal the body
    // without its first 8 and last 3 characters (empty for a body shorter than 12); any other
    // error page the page itself; no answer the transport's cause; an unreadable file the
    // worker's text. Service texts are cut as message boxes show them.
    FailureCause cause;
};

// `status` is the worker's resultCode (an HTTP status or one of its own codes), `body` its
// responseBody, `transport` why it got no answer (None when it got one).
UploadOutcome uploadOutcome(int status, const QString& body,
                            service::NoAnswerCause transport = service::NoAnswerCause::None);

}  // namespace trelvan
