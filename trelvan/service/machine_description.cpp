#include "trelvan/service/machine_description.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

namespace machine {

QByteArray formatVolumeSerial(quint32 serial) {
    return QByteArray::number(serial, 16).toUpper().rightJustified(8, '0');
}

QByteArray formatOs(const QByteArray& system, const std::optional<OsVersion>& v) {
    QByteArray out = system + ':';
    if (!v) return out;
    out += QByteArray::number(v->platformId) + '.' + QByteArray::number(v->major) + '.' +
           QByteArray::number(v->minor) + '.' + QByteArray::number(v->build) + '.' +
           QByteArray::number(v->recordSize) + ':';
    return out;
}

QByteArray formatMemory(quint64 bytes) {
    return QByteArray::number(std::min<quint64>(bytes, 0xFFFFFFFFULL));
}

QByteArray machineDescription(const QByteArray& cn, const QByteArray& os, const QByteArray& mem,
                              const QByteArray& serial) {
    return cn + os + mem + serial;
}

QByteArray diskSuffix(std::optional<quint64> totalBytes) {
    return ':' + QByteArray::number(totalBytes.value_or(0));
}

namespace {

QByteArray osReleaseValue(const QByteArray& text, const QByteArray& key) {
    for (const QByteArray& rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (!line.startsWith(QByteArray(key + '='))) continue;
        QByteArray value = line.mid(key.size() + 1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

}  // namespace

namespace {

// A rolling distribution stamps its snapshot date into VERSION_ID (20240612, 2024.06.12,
// 2024-06-12, 2024.2): a year or a whole date leads. Release numbers never begin with a year.
bool isDateLike(const QByteArray& version) {
    qsizetype digits = 0;
    while (digits < version.size() && version[digits] >= '0' && version[digits] <= '9') ++digits;
    if (digits != 4 && digits != 8) return false;
    const int year = version.left(4).toInt();
    return year >= 1990 && year <= 2199;
}

}  // namespace

std::optional<OsVersion> parseOsRelease(const QByteArray& text) {
    const QByteArray id = osReleaseValue(text, "ID");
    const QByteArray version = osReleaseValue(text, "VERSION_ID");
    if (id.isEmpty() || version.isEmpty() || isDateLike(version)) return std::nullopt;
    OsVersion v;
    v.system = id;
    v.platformId = 2;  // the platform id of the NT family, so the text keeps its shape
    const QList<QByteArray> parts = version.split('.');
    quint32* fields[] = {&v.major, &v.minor, &v.build};
    for (qsizetype i = 0; i < parts.size() && i < 3; ++i) {
        bool ok = false;
        const uint n = parts[i].toUInt(&ok);
        if (!ok) return std::nullopt;
        *fields[i] = n;
    }
    return v;
}

QByteArray _getCN() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return QByteArrayLiteral("CN");
    return QByteArray(name);
}

QString _getFirstDrive() { return QStringLiteral("/"); }

namespace {

bool isSerialText(const QByteArray& text) {
    if (text.size() != 8) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// The serial the file holds (blanks around it allowed); empty with the error when it holds
// none. The file must be a regular file of this user; one that others could read (made by an
// older version or by hand) is made private again, or not used.
KeptSerial readSerial(const QByteArray& path) {
    KeptSerial kept;
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        kept.error = errno == ENOENT ? 0 : errno;
        return kept;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        ((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0)) {
        kept.error = EPERM;
        ::close(fd);
        return kept;
    }
    char buffer[32];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    kept.error = n < 0 ? errno : 0;
    ::close(fd);
    if (n <= 0) return kept;
    const QByteArray text = QByteArray(buffer, n).trimmed();
    if (isSerialText(text)) kept.serial = text;
    return kept;
}

// The identity folder: this user's, mode 0700 (tightened when wider); else the error.
int privateFolderError(const QByteArray& dir) {
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid())
        error = EPERM;
    else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)
        error = errno == EROFS ? EROFS : EPERM;
    ::close(fd);
    return error;
}

QByteArray serialPath(const QString& identityDir) {
    return QFile::encodeName(QDir(identityDir).filePath(QString::fromLatin1(kSerialFileName)));
}

}  // namespace

SerialFault serialFault(const KeptSerial& kept) {
    if (kept.ok()) return SerialFault::None;
    switch (kept.error) {
        case ENOSPC:
        case EDQUOT:
            return SerialFault::DiskFull;
        case EROFS:
            return SerialFault::ReadOnly;
        case EACCES:
            return SerialFault::NoPermission;
        case EPERM:
            return SerialFault::NotPrivate;
        default:
            return SerialFault::Other;
    }
}

KeptSerial readKeptSerial(const QString& identityDir) {
    if (identityDir.isEmpty()) return {};
    const QByteArray dir = QFile::encodeName(identityDir);
    if (const int error = privateFolderError(dir))
        return {QByteArray(), error == ENOENT ? 0 : error};
    return readSerial(serialPath(identityDir));
}

KeptSerial keepSerial(const QString& identityDir) {
    if (identityDir.isEmpty()) return {QByteArray(), ENOENT};
    const QByteArray dir = QFile::encodeName(identityDir);
    if (const int error = privateFolderError(dir)) return {QByteArray(), error};
    const QByteArray path = serialPath(identityDir);
    KeptSerial kept = readSerial(path);
    if (kept.ok() || kept.error == EPERM) return kept;

    // First need (or a damaged file): a fresh value from the system's random source, written
    // to a private temporary file, synced, and put in place only when no other start was
    // quicker.
    quint32 value = 0;
    if (::getrandom(&value, sizeof value, 0) != sizeof value) return {QByteArray(), errno};
    const QByteArray serial = formatVolumeSerial(value);
    const QByteArray temp = path + ".new." + QByteArray::number(::getpid());
    const int fd =
        ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return {QByteArray(), errno};
    const QByteArray line = serial + '\n';
    int error = 0;
    errno = 0;
    if (::write(fd, line.constData(), size_t(line.size())) != line.size())
        error = errno ? errno : ENOSPC;
    else if (::fsync(fd) != 0)
        error = errno;
    ::close(fd);
    // link() never replaces: a valid file written meanwhile by another start stays. A damaged
    // file gives way, and so does nothing on a file system without hard links.
    if (!error && ::link(temp.constData(), path.constData()) != 0 && !readSerial(path).ok() &&
        ::rename(temp.constData(), path.constData()) != 0)
        error = errno;
    ::unlink(temp.constData());
    // The folder entry itself must reach the disk too, or a power cut could take the serial
    // of a device that is already registered.
    if (!error) {
        const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            if (::fsync(dirFd) != 0 && errno != EINVAL) error = errno;
            ::close(dirFd);
        }
    }
    if (error) return {QByteArray(), error};
    kept = readSerial(path);
    if (!kept.ok() && kept.error == 0) kept.error = EIO;
    return kept;
}

QByteArray _getVolumeS(const QString& identityDir) { return keepSerial(identityDir).serial; }

namespace {

std::optional<quint64> installedMemoryBlocks() {
    const QString base = QStringLiteral("/sys/devices/system/memory");
    QFile sizeFile(base + QStringLiteral("/block_size_bytes"));
    if (!sizeFile.open(QIODevice::ReadOnly)) return std::nullopt;
    bool ok = false;
    const quint64 blockSize = sizeFile.readAll().trimmed().toULongLong(&ok, 16);
    if (!ok || blockSize == 0) return std::nullopt;
    const auto blocks =
        QDir(base).entryList({QStringLiteral("memory[0-9]*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    if (blocks.isEmpty()) return std::nullopt;
    return blockSize * static_cast<quint64>(blocks.size());
}

std::optional<quint64> memTotalRounded() {
    QFile f(QStringLiteral("/proc/meminfo"));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.startsWith("MemTotal:")) continue;
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2) return std::nullopt;
        bool ok = false;
        const quint64 kib = parts[1].toULongLong(&ok);
        if (!ok) return std::nullopt;
        const quint64 step = 128ULL << 20;
        return (kib * 1024 + step - 1) / step * step;
    }
    return std::nullopt;
}

}  // namespace

QByteArray _getMemS() {
    return formatMemory(installedMemoryBlocks().value_or(memTotalRounded().value_or(0)));
}

QByteArray _getOS() {
    QFile f(QStringLiteral("/etc/os-release"));
    QByteArray text;
    if (f.open(QIODevice::ReadOnly)) text = f.readAll();
    const auto v = parseOsRelease(text);
    QByteArray system = v ? v->system : osReleaseValue(text, "ID");
    if (system.isEmpty()) system = QByteArrayLiteral("linux");
    return formatOs(system, v);
}

QByteArray getDiskSuffix(const QString& root) {
    struct statvfs st {};
    if (root.isEmpty() || statvfs(QFile::encodeName(root).constData(), &st) != 0)
        return diskSuffix(std::nullopt);
    return diskSuffix(static_cast<quint64>(st.f_blocks) * st.f_frsize);
}

QByteArray machineId(const QByteArray& serial) {
    return machineDescription(_getCN(), _getOS(), _getMemS(), serial);
}

}  // namespace machine
