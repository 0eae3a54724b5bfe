#pragma once
// Key pairs and signatures made with Debian's minisign program, for the signature tests.

#include <QFile>
#include <QProcess>
#include <QString>

struct MinisignKeys {
    QString publicFile;
    QString secretFile;
    QByteArray publicKey() const {
        QFile f(publicFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

inline bool runMinisign(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("minisign"), args);
    p.closeWriteChannel();
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A passwordless key pair in dir (name.pub / name.key).
inline MinisignKeys makeMinisignKeys(const QString& dir, const QString& name) {
    MinisignKeys k{dir + "/" + name + ".pub", dir + "/" + name + ".key"};
    QFile::remove(k.publicFile);
    QFile::remove(k.secretFile);
    if (!runMinisign({"-G", "-W", "-p", k.publicFile, "-s", k.secretFile})) return {};
    return k;
}

// Writes file + ".minisig" with that trusted comment; legacy signs the file itself ("Ed") instead
// of its hash ("ED"). A published installer's comment reads "velmora build N file NAME".
inline bool minisignSign(const MinisignKeys& keys, const QString& file,
                         const QString& trustedComment = "velmora test installer",
                         bool legacy = false) {
    QStringList args{"-S", "-s", keys.secretFile, "-m", file, "-t", trustedComment};
    if (legacy) args << "-l";
    return runMinisign(args);
}

inline QString devKeyDir() { return QStringLiteral(VELMORA_SOURCE_DIR "/keys"); }
inline MinisignKeys devKeys() {
    return {devKeyDir() + "/dev-update.pub", devKeyDir() + "/dev-update.key"};
}
