#pragma once
// Decisions about the files of a run of uploads: whether waiting files start when a connection
// completes, whether the window shows the queue list, and the one balloon that reports the
// files a run has archived.

#include <QString>
#include <QtGlobal>
#include <optional>

namespace trelvan {

// The connection has just completed (the connect answer, after start-up, "Conectar", a
// re-authorisation or a queue restore). Files that wait start at once, unless an upload
// already runs or a session opening made for one is still on its way (its answer starts it).
bool startWaitingUploadOnConnect(qsizetype queued, bool uploadRunning,
                                 bool openingForUploadRunning);

// The window takes its tall form, with the queue list, whenever a file waits that nothing else
// shows: from the second file on, or a single one while it is not being uploaded (the drop
// target shows the one being uploaded).
bool queueListShown(qsizetype queued, bool uploading);

// The balloon at the end of a run of uploads.
struct UploadBalloon {
    int count = 0;   // files archived in the run
    QString name;    // the file's name, when there is one
    QString folder;  // the caption of the folder they went to; empty: none known, or several
    friend bool operator==(const UploadBalloon&, const UploadBalloon&) = default;
};

// Collects the files archived one after another and hands out one balloon when the run ends
// (nothing more to send, or a failure or cancellation interrupts it).
class UploadRun {
public:
    // A file was archived; `folder` is the caption of the chosen folder (empty: none chosen).
    void archived(const QString& name, const QString& folder);
    // The run is over: its balloon, if a file was archived since the last one.
    std::optional<UploadBalloon> end();

private:
    int count_ = 0;
    QString name_;
    QString folder_;
    bool oneFolder_ = true;
};

}  // namespace trelvan
