/*
 * Tries the lock once, without waiting; any failure leaves fd_ at -1.
 */
#include "named_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>

#include "paths.h"

namespace platform {

NamedLock::NamedLock(const QString& name) {
    const QString dir = runtimeDir();
    if (dir.isEmpty()) return;  // no private runtime folder: not held
    const QByteArray path = QFile::encodeName(dir + u'/' + name + u".lock");
    // O_CLOEXEC keeps programs started later from inheriting the descriptor, which would hold the
    // lock after this process ends.
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

NamedLock::~NamedLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform
