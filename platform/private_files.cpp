/*
 * Creates the folder if needed, then accepts it only when its owner and mode prove right.
 */
#include "platform/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

namespace platform {

bool makePrivateDir(const QString& dir) {
    if (dir.isEmpty()) return false;
    const QString clean = QDir::cleanPath(dir);
    const QByteArray path = QFile::encodeName(clean);
    // Parents are made only when one is missing; a folder that already exists goes straight to the
    // check below.
    if (::mkdir(path.constData(), 0700) != 0 && errno == ENOENT) {
        const QString parent = QFileInfo(clean).path();
        if (parent != clean && QDir().mkpath(parent)) ::mkdir(path.constData(), 0700);
    }
    // Checked and changed through one descriptor, so what is checked is what is changed.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // The mask includes the set-id and sticky bits, so 02700 is reset to 0700 too.
    const bool ok = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() &&
                    ((st.st_mode & 07777) == 0700 || ::fchmod(fd, 0700) == 0);
    ::close(fd);
    return ok;
}

}  // namespace platform
