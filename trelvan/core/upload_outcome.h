#pragma once
// What the end of one upload means, decided from the worker's result code and the answer body
// alone: the completion handler of the main window asks this and acts on the answer.

#include <QString>

namespace trelvan {

struct UploadOutcome {
    enum Kind {
        Success,       // status 200, "e" exactly "0"
        Refusal,       // status 200 with any other "e", or a body that is no JSON object
        Cancellation,  // the worker was stopped on request
        Failure,       // any other status: the service's error page, no answer, an unreadable file
    };
    Kind kind = Failure;
    // Refusal: the cause the message box shows (the body without its first 8 and last 3
    // characters, empty for a body shorter than 12, cut as service texts are). Failure: the
    // body as shown, a service page cut as service texts are, the worker's own text whole.
    // Empty for the others.
    QString shownText;
};

// `status` is the worker's resultCode (an HTTP status or one of its own codes), `body` its
// responseBody.
UploadOutcome uploadOutcome(int status, const QString& body);

}  // namespace trelvan
