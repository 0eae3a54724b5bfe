#include "trelvan/core/upload_outcome.h"

#include "trelvan/core/service_answer.h"
#include "trelvan/service/worker_result.h"

namespace trelvan {

UploadOutcome uploadOutcome(int status, const QString& body) {
    UploadOutcome outcome;
    if (status == 200) {
        if (ServiceAnswer::parse(body.toUtf8()).e() == u"0") {
            outcome.kind = UploadOutcome::Success;
            return outcome;
        }
        outcome.kind = UploadOutcome::Refusal;
        outcome.shownText =
            shownServiceText(body.size() < 12 ? QString() : body.mid(8, body.size() - 11));
        return outcome;
    }
    if (status == service::resultCancelled) {
        outcome.kind = UploadOutcome::Cancellation;
        return outcome;
    }
    outcome.kind = UploadOutcome::Failure;
    // With an HTTP status the body is the service's page; otherwise the worker's own text.
    outcome.shownText = status > 0 ? shownServiceText(body) : body;
    return outcome;
}

}  // namespace trelvan
