#include "platform/atomic_file.h"

#include <unistd.h>

#include <QSaveFile>
#include <cerrno>
#include <cstring>

namespace platform {

AtomicWrite writeFileAtomically(const QString& fileName, const QByteArray& bytes,
                                std::optional<QFileDevice::Permissions> permissions) {
    AtomicWrite result;
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        result.error = file.errorString();
        return result;
    }
    // QSaveFile::commit() renames even when the last buffered write failed while it flushed,
    // so every step is checked here and the temporary file is dropped at the first failure.
    auto abandon = [&](const QString& error) {
        result.error = error;
        file.cancelWriting();
        return result;  // the destructor removes the temporary file
    };
    if (permissions && !file.setPermissions(*permissions)) return abandon(file.errorString());
    const qint64 written = file.write(bytes);
    if (written != bytes.size()) return abandon(file.errorString());
    if (!file.flush()) return abandon(file.errorString());
    // Some file systems report a lack of space or an I/O error only when the data is synced.
    if (::fsync(file.handle()) != 0 && errno != EINVAL)
        return abandon(QString::fromLocal8Bit(std::strerror(errno)));
    if (!file.commit()) {
        result.error = file.errorString();
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace platform
