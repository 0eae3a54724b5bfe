#pragma once
// The machine description a linked computer is recognised by. The formats are fixed; on Linux
// every value comes from a source that stays the same across reboots and system updates:
//   computer name   gethostname (up to the first NUL; "CN" when unreadable)
//   first drive     "/" (the root filesystem plays the first fixed drive: the disk suffix)
//   volume serial   a random 32-bit value of this user, made once from the system's random
//                   source and kept in trelvan.serial beside the configuration (mode 0600).
//                   Every fact of the machine itself can be read by every local user; this
//                   value cannot, so no other user of the computer can compute the device
//                   identifier or the session proof, and each user has a device of their own.
//   memory          installed memory blocks (/sys/devices/system/memory), else MemTotal rounded
//                   up to 128 MiB; saturated to 32 bits
//   OS              /etc/os-release ID as the system name, VERSION_ID as major.minor.build; a
//                   missing or date-like VERSION_ID (a rolling distribution's snapshot, which
//                   changes with every update) counts as no version
//   disk size       total bytes of the root volume

#include <QByteArray>
#include <QString>
#include <optional>

namespace machine {

// Values of the version query; an empty optional is a failed query.
struct OsVersion {
    QByteArray system;  // "Windows"; on Linux the os-release ID
    quint32 platformId = 0;
    quint32 major = 0;
    quint32 minor = 0;
    quint32 build = 0;
    quint32 recordSize = 148;
};

// Formatting (pure).
QByteArray formatVolumeSerial(quint32 serial);  // "0A1B2C3D"
QByteArray formatOs(const QByteArray& system,
                    const std::optional<OsVersion>& v);  // "S:P.MA.MI.B.148:"
QByteArray formatMemory(quint64 bytes);                  // decimal, saturated to 4294967295
QByteArray machineDescription(const QByteArray& cn, const QByteArray& os, const QByteArray& mem,
                              const QByteArray& serial);
QByteArray diskSuffix(std::optional<quint64> totalBytes);  // ":" + bytes; ":0" when unknown
// Parses /etc/os-release text into a version; empty when it names no version.
std::optional<OsVersion> parseOsRelease(const QByteArray& text);

// Sources of this machine.
QByteArray _getCN();
QString _getFirstDrive();
// The private serial as kept in the identity folder, or why there is none. Without it there is
// no identity other users cannot compute: nothing links and no device session opens.
struct KeptSerial {
    QByteArray serial;  // 8 upper-case hex digits; empty when none is kept
    int error = 0;      // the system's error number when keeping failed; 0: absent or damaged
    bool ok() const { return !serial.isEmpty(); }
};
// Why no serial could be kept, in the words the user needs.
enum class SerialFault { None, DiskFull, ReadOnly, NoPermission, NotPrivate, Other };
SerialFault serialFault(const KeptSerial& kept);

// The serial kept in identityDir, made there on first need and replaced when damaged: written to
// a private file (0600) in the private folder (0700, this user's), synced and read back. Used
// when linking.
KeptSerial keepSerial(const QString& identityDir);
// The serial of an existing link: read, never made (a new value would be another computer).
KeptSerial readKeptSerial(const QString& identityDir);
// keepSerial(identityDir).serial: empty when none can be kept.
QByteArray _getVolumeS(const QString& identityDir);
QByteArray _getMemS();
QByteArray _getOS();
// ":" + total bytes of the volume at root (the worker's disk suffix).
QByteArray getDiskSuffix(const QString& root);

// File of the volume serial in the identity folder (the configuration folder).
inline constexpr char kSerialFileName[] = "trelvan.serial";

// deviceId = the kept serial; machineId = CN + OS + Mem + serial.
QByteArray machineId(const QByteArray& serial);

}  // namespace machine
