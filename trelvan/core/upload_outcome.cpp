#include "trelvan/core/upload_outcome.h"

#include "trelvan/core/service_answer.h"

namespace trelvan {

namespace {
FailureCause serviceText(const QString& text) {
    return {FailureCause::ServiceText, service::NoAnswerCause::None, shownServiceText(text)};
}
}  // namespace

UploadOutcome uploadOutcome(int status, const QString& body, service::NoAnswerCause transport) {
    UploadOutcome outcome;
    if (status == service::resultCancelled) {
        outcome.kind = UploadOutcome::Cancellation;
        return outcome;
    }
    if (transport != service::NoAnswerCause::None) {
        outcome.kind = UploadOutcome::Failure;
        outcome.cause = {FailureCause::NoAnswer, transport, {}};
        return outcome;
    }
    const ServiceAnswer answer = ServiceAnswer::parse(body.toUtf8());
    // The reason the service gave, when its answer is an object that carries one.
    const QString reason = answer.isParseError() ? QString() : answer.m();
    if (status == 200) {
        if (answer.e() == u"0") {
            outcome.kind = UploadOutcome::Success;
            return outcome;
        }
        outcome.kind = UploadOutcome::Refusal;
        outcome.cause = serviceText(!reason.isEmpty()  ? reason
                                    : body.size() < 12 ? QString()
                                                       : body.mid(8, body.size() - 11));
        return outcome;
    }
    outcome.kind = UploadOutcome::Failure;
    // Without an HTTP status the body is the worker's own text (an unreadable file), shown whole.
    if (status <= 0)
        outcome.cause = {FailureCause::FileError, service::NoAnswerCause::None, body};
    else
        outcome.cause = serviceText(!reason.isEmpty() ? reason : body);
    return outcome;
}

}  // namespace trelvan
