#pragma once
// Replacing a small file all at once: the new bytes go to a temporary file in the same folder,
// which is renamed over the old file only once every byte has been written, flushed and synced.
// Any failure on the way (a full disk, a short write, an I/O error) removes the temporary file
// and leaves the old file exactly as it was.

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <optional>

namespace platform {

struct AtomicWrite {
    bool ok = false;
    QString error;  // why the file was not replaced (the system's text), empty when ok
};

// Writes bytes to fileName as above. With permissions given, the new file gets exactly them
// (also when it replaces a file with other ones); otherwise a replaced file keeps its own and a
// new one gets the usual defaults.
AtomicWrite writeFileAtomically(const QString& fileName, const QByteArray& bytes,
                                std::optional<QFileDevice::Permissions> permissions = std::nullopt);

}  // namespace platform
