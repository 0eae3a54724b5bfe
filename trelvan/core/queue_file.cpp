#include "trelvan/core/queue_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include "trelvan/core/upload_queue.h"

namespace trelvan {

QString queueFilePath(const QString& configDir) {
    return QDir(configDir).filePath(kQueueFileName.toString());
}

QueueFileEncoding encodeQueueFile(const QStringList& paths) {
    QueueFileEncoding out;
    for (const QString& path : paths) {
        if (path.contains(u'\r') || path.contains(u'\n')) {
            out.unwritable.append(path);
            continue;
        }
        out.bytes += path.toUtf8();
        out.bytes += "\r\n";
    }
    return out;
}

QueueFileRead decodeQueueFile(const QByteArray& bytes) {
    QueueFileRead result;
    result.status = QueueFileRead::Ok;
    QByteArrayView rest(bytes);
    if (rest.startsWith("\xEF\xBB\xBF")) rest = rest.sliced(3);  // tolerated, never written
    while (!rest.isEmpty()) {
        qsizetype end = 0;
        while (end < rest.size() && rest[end] != '\r' && rest[end] != '\n') ++end;
        const QByteArrayView line = rest.first(end);
        qsizetype next = end;
        if (next < rest.size()) {
            next +=
                (rest[next] == '\r' && next + 1 < rest.size() && rest[next + 1] == '\n') ? 2 : 1;
        }
        rest = rest.sliced(next);

        // A line that begins with U+FEFF keeps it: only the file's own BOM is skipped (above).
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                      QStringDecoder::Flag::ConvertInitialBom);
        QString text = utf8.decode(line);
        if (utf8.hasError() || line.contains('\0')) {
            ++result.badLines;
            continue;
        }
        result.paths.append(std::move(text));
    }
    if (result.badLines > 0) {
        result.status = QueueFileRead::Damaged;
        result.error = QStringLiteral("%1 damaged line(s) left out").arg(result.badLines);
    }
    return result;
}

QueueFileRead readQueueFile(const QString& fileName) {
    QueueFileRead result;
    const QFileInfo info(fileName);
    if (!info.exists() && !info.isSymLink()) return result;  // Missing
    QFile file(fileName);
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        result.status = QueueFileRead::Unreadable;
        result.error = info.isDir() ? QStringLiteral("is a directory") : file.errorString();
        return result;
    }
    if (file.size() > kMaxQueueFileBytes) {
        result.status = QueueFileRead::Damaged;
        result.error = QStringLiteral("file too large (%1 bytes)").arg(file.size());
        return result;
    }
    const QByteArray bytes = file.read(kMaxQueueFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        result.status = QueueFileRead::Unreadable;
        result.error = file.errorString();
        return result;
    }
    return decodeQueueFile(bytes);
}

QueueFileWrite writeQueueFile(const QString& fileName, const QStringList& paths) {
    QueueFileWrite result;
    QueueFileEncoding encoded = encodeQueueFile(paths);
    result.unwritable = std::move(encoded.unwritable);
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        result.error = file.errorString();
        return result;
    }
    // Owner-only before anything is written; an existing file is tightened by its replacement.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(encoded.bytes) != encoded.bytes.size()) {
        result.error = file.errorString();
        file.cancelWriting();
        return result;
    }
    if (!file.commit()) {
        result.error = file.errorString();
        return result;
    }
    result.ok = true;
    return result;
}

QueueFileSaver::QueueFileSaver(UploadQueue* queue, const QString& fileName, QObject* parent)
    : QObject(parent), queue_(queue), fileName_(fileName) {
    timer_.setSingleShot(true);
    timer_.setInterval(200);
    connect(&timer_, &QTimer::timeout, this, [this] { saveNow(); });
    connect(queue_, &UploadQueue::changed, this, [this] { timer_.start(); });
}

QueueFileSaver::~QueueFileSaver() {
    if (timer_.isActive()) saveNow();
}

QueueFileWrite QueueFileSaver::saveNow() {
    timer_.stop();
    if (!queue_) return {};
    QueueFileWrite result = writeQueueFile(fileName_, queue_->theQPaths());
    if (!result.ok) {
        Q_EMIT saveProblem(
            QStringLiteral("Queue file %1 not written: %2").arg(fileName_, result.error));
    }
    for (const QString& path : std::as_const(result.unwritable)) {
        Q_EMIT saveProblem(
            QStringLiteral("Queue file: a path with a line break cannot be kept: %1").arg(path));
    }
    return result;
}

}  // namespace trelvan
