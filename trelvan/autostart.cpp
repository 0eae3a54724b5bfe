/*
 * Turns session autostart on and off by writing or deleting one desktop entry in the user's config
 * folder. No state is kept in memory: isOn reads the file afresh, and setOn writes what entryText
 * builds from the shipped entry, with its start command adjusted by execValue where needed.
 */
#include "trelvan/autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "platform/paths.h"

namespace trelvan::autostart {
namespace {
constexpr char16_t kEntryName[] = u"es.velmora.Trelvan.desktop";

QString autostartDir() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart");
}

// The Exec value that starts this program file: quoted as the desktop entry rules ask when the
// path holds anything but plain characters.
QString execValue(const QString& program) {
    bool plain = true;
    for (QChar c : program)
        if (!(c.isLetterOrNumber() || QStringView(u"/._-+").contains(c))) plain = false;
    if (plain) return program;
    QString quoted;
    for (QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
        quoted += c;
    }
    quoted = u'"' + quoted + u'"';
    // The value itself is a desktop-entry string: its backslashes are doubled once more.
    return quoted.replace(u'\\', QStringLiteral("\\\\"));
}

// Empty when neither copy opens; setOn relies on that to refuse writing.
QByteArray shippedEntry() {
    const QString installed =
        QDir::cleanPath(platform::programDir() + QStringLiteral("../share/trelvan/autostart/") +
                        QString::fromUtf16(kEntryName));
    for (const QString& path :
         {installed, QStringLiteral(":/trelvan/es.velmora.Trelvan.desktop")}) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) return f.readAll();
    }
    return {};
}
}  // namespace

QString entryPath() { return autostartDir() + u'/' + QString::fromUtf16(kEntryName); }

QByteArray entryText() {
    QByteArray text = shippedEntry();
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("trelvan"));
    // Canonical paths are compared, so a symlink on the PATH that leads to this file counts as the
    // same program and the shipped text stays unchanged.
    if (self.isEmpty() || (!onPath.isEmpty() && QFileInfo(onPath).canonicalFilePath() == self))
        return text;
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray& line : lines) {
        if (line.startsWith("Exec="))
            line = "Exec=" + execValue(self).toUtf8();
        else if (line.startsWith("TryExec="))
            line = "TryExec=" + self.toUtf8();
    }
    return lines.join('\n');
}

bool isOn() {
    QFile f(entryPath());
    if (!f.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        // Trimming lets a line with a carriage return or stray spaces still match.
        const QByteArray line = raw.trimmed();
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
    }
    return true;
}

bool setOn(bool on, QString* error) {
    const QString path = entryPath();
    if (!on) {
        // An entry that is already absent counts as success, so switching off twice is harmless.
        if (!QFileInfo::exists(path) || QFile::remove(path)) return true;
        if (error) *error = QFile(path).errorString();
        return false;
    }
    const QByteArray text = entryText();
    if (text.isEmpty()) {
        if (error) *error = QStringLiteral("no desktop entry");
        return false;
    }
    if (!QDir().mkpath(autostartDir())) {
        if (error) *error = autostartDir();
        return false;
    }
    // QSaveFile replaces the target only at commit, so a failed open or short write leaves the
    // earlier entry intact.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit()) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

}  // namespace trelvan::autostart
