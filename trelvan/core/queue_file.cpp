/*
 * Turns a path list into lines of text and back; encoding and decoding work on memory alone, and
 * the read and write functions wrap them with file access. Problems are returned in the result
 * structs, and a path or line that cannot be converted is set aside while the rest goes through.
 */
#include "trelvan/core/queue_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

#include "platform/atomic_file.h"

namespace trelvan {

QString queueFilePath(const QString& configDir) {
    return QDir(configDir).filePath(kQueueFileName.toString());
}

QueueFileEncoding encodeQueueFile(const QStringList& paths) {
    QueueFileEncoding out;
    for (const QString& path : paths) {
        // Written as it is, "/a\nb" would be read back as two paths, "/a" and "b".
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
            // For "a\r\nb" end is 1 and next becomes 3, so the pair counts as one break; taking
            // one character would leave "\n" behind as an extra empty line.
            next +=
                (rest[next] == '\r' && next + 1 < rest.size() && rest[next + 1] == '\n') ? 2 : 1;
        }
        rest = rest.sliced(next);

        // A line that begins with U+FEFF keeps it: only the file's own BOM is skipped (above).
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                      QStringDecoder::Flag::ConvertInitialBom);
        QString text = utf8.decode(line);
        // NUL is valid UTF-8, so the decoder reports no error for it and it needs its own test.
        if (utf8.hasError() || line.contains('\0')) {
            ++result.badLines;
            continue;
        }
        result.paths.append(std::move(text));
    }
    // The good lines stay in paths: three lines with one bad give two paths, badLines 1 and
    // Damaged.
    if (result.badLines > 0) {
        result.status = QueueFileRead::Damaged;
        result.error = QStringLiteral("%1 damaged line(s) left out").arg(result.badLines);
    }
    return result;
}

QueueFileRead readQueueFile(const QString& fileName) {
    QueueFileRead result;
    const QFileInfo info(fileName);
    // exists() follows links and is false for a dangling one; the link test keeps that from
    // passing as Missing, and the failed open then reports Unreadable.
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
    // Left-out paths do not affect ok, so a caller has to look at both.
    result.unwritable = std::move(encoded.unwritable);
    const platform::AtomicWrite written = platform::writeFileAtomically(
        fileName, encoded.bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner);  // owner-only
    result.ok = written.ok;
    result.error = written.error;
    return result;
}

QStringList mergeQueuePaths(const QStringList& first, const QStringList& then) {
    QStringList merged;
    merged.reserve(first.size() + then.size());
    QSet<QString> seen;
    seen.reserve(first.size() + then.size());
    for (const QStringList* list : {&first, &then}) {
        for (const QString& path : *list) {
            // The first occurrence keeps its place, also within one list: a, b merged with b, c, a
            // gives a, b, c.
            if (seen.contains(path)) continue;
            seen.insert(path);
            merged.append(path);
        }
    }
    return merged;
}

}  // namespace trelvan
