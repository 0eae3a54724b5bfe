/*
 * Answers two questions from counts and flags alone, and gathers archived files until end() hands
 * out their balloon and starts afresh.
 */
#include "trelvan/core/upload_run.h"

namespace trelvan {

bool startWaitingUploadOnConnect(qsizetype queued, bool uploadRunning,
                                 bool openingForUploadRunning) {
    return queued > 0 && !uploadRunning && !openingForUploadRunning;
}

bool queueListShown(qsizetype queued, bool uploading) {
    return queued > 1 || (queued == 1 && !uploading);
}

void UploadRun::archived(const QString& name, const QString& folder) {
    if (count_ == 0) {
        folder_ = folder;
        oneFolder_ = true;
    } else if (folder != folder_) {
        // Stays false for the rest of the run: folders A, B, A give an empty caption.
        oneFolder_ = false;
    }
    ++count_;
    name_ = name;
}

std::optional<UploadBalloon> UploadRun::end() {
    if (count_ == 0) return std::nullopt;
    // Filled before the reset below wipes the fields.
    UploadBalloon balloon{count_, count_ == 1 ? name_ : QString(),
                          oneFolder_ ? folder_ : QString()};
    *this = UploadRun();
    return balloon;
}

}  // namespace trelvan
