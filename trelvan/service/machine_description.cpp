#include "trelvan/service/machine_description.h"

#include <QDir>
#include <QFile>

#include <sys/statvfs.h>
#include <unistd.h>

namespace machine {

QByteArray formatVolumeSerial(std::optional<quint32> serial) {
    if (!serial) return QByteArrayLiteral("none");
    return QByteArray::number(*serial, 16).toUpper().rightJustified(8, '0');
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

std::optional<OsVersion> parseOsRelease(const QByteArray& text) {
    const QByteArray id = osReleaseValue(text, "ID");
    const QByteArray version = osReleaseValue(text, "VERSION_ID");
    if (id.isEmpty() || version.isEmpty()) return std::nullopt;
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

QByteArray _getVolumeS(const QString& root) {
    struct statvfs st {};
    if (root.isEmpty() || statvfs(QFile::encodeName(root).constData(), &st) != 0)
        return formatVolumeSerial(std::nullopt);
    const quint64 fsid = static_cast<quint64>(st.f_fsid);
    return formatVolumeSerial(static_cast<quint32>(fsid ^ (fsid >> 32)));
}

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

QByteArray deviceId() { return _getVolumeS(_getFirstDrive()); }

QByteArray machineId() {
    return machineDescription(_getCN(), _getOS(), _getMemS(), _getVolumeS(_getFirstDrive()));
}

}  // namespace machine
