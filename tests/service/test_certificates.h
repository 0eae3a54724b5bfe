#pragma once
// A throw-away certificate authority and a server certificate for 127.0.0.1, made with the
// openssl command line at test time.

#include <QProcess>
#include <QString>
#include <QStringList>

inline bool runOpenssl(const QString& dir, const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start("openssl", args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Writes <name>.pem / <name>.key (CA) in dir; with server set, also server.pem / server.key
// signed by it.
inline bool makeCertificates(const QString& dir, const QString& name, bool server) {
    const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    if (!runOpenssl(dir, QStringList{"req", "-x509"} + ec +
                             QStringList{"-keyout", name + ".key", "-out", name + ".pem", "-days",
                                         "2", "-subj", "/CN=" + name, "-addext",
                                         "basicConstraints=critical,CA:TRUE", "-addext",
                                         "keyUsage=critical,keyCertSign,cRLSign"}))
        return false;
    if (!server) return true;
    return runOpenssl(dir, QStringList{"req"} + ec +
                               QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj",
                                           "/CN=127.0.0.1"}) &&
           runOpenssl(dir, {"x509", "-req", "-in", "server.csr", "-CA", name + ".pem", "-CAkey",
                            name + ".key", "-CAcreateserial", "-out", "server.pem", "-days", "2",
                            "-extfile", "ext.cnf"});
}
