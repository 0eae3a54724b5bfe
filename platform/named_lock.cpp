#include "named_lock.h"

#include "paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

NamedLock::NamedLock(const QString& name) {
    const QByteArray path = (runtimeDir() + u'/' + name + u".lock").toLocal8Bit();
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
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
