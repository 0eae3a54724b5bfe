/*
 * Runs velmora-devserver as a child process and reaches it in two ways: short extra runs of the
 * same program on the same data folder, and HTTP requests to its fault address. The constructor
 * collects the arguments, makes certificates if asked and launches on port 0; the first line the
 * service prints becomes origin_, from which the port and all URLs derive. start() reuses args_,
 * host_ and port_ to return to the same address. A failed launch does not throw: it leaves a text
 * in error_, and isRunning() gives the outcome.
 */
#include "tests/support/devserver_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcessEnvironment>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <cstdio>

namespace tests {

namespace {
// Runs a program to the end; true on exit status 0.
bool runTool(const QString& program, const QStringList& args, QString& error) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    // waitForFinished is also false when the program could not be started, so a missing tool ends
    // here like a failing or slow one.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        error = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAll());
        return false;
    }
    return true;
}
}  // namespace

// The macro must be a string literal, since it is joined to the file name at compile time.
QString DevServer::program() { return QStringLiteral(VELMORA_BIN_DIR "/velmora-devserver"); }

DevServer::DevServer() : DevServer(Options{}) {}

DevServer::DevServer(const Options& options)
    : token_(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    // An early return leaves process_ null and port_ 0, so isRunning() is false and start() has
    // nothing to bring back.
    if (!temp_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return;
    }
    QStringList args{QStringLiteral("serve"), QStringLiteral("--data"), dataDir()};
    // Given PEM files take precedence over the https flag, and openssl is then not run.
    if (!options.tlsCert.isEmpty()) {
        caFile_ = options.tlsCaFile;
        args << QStringLiteral("--tls-cert") << options.tlsCert << QStringLiteral("--tls-key")
             << options.tlsKey;
    } else if (options.https) {
        QString cert, key;
        if (!makeCertificates(cert, key)) return;
        args << QStringLiteral("--tls-cert") << cert << QStringLiteral("--tls-key") << key;
    }
    if (options.sessionTtlSeconds > 0)
        args << QStringLiteral("--session-ttl") << QString::number(options.sessionTtlSeconds);
    args << options.extraArgs;
    args_ = args;
    host_ = options.host;
    // Port 0 lets the system choose a free one. If the service prints an address ending in :40123,
    // port_ becomes 40123 and later starts listen there.
    if (launch(host_ + QStringLiteral(":0"))) port_ = QUrl(origin_).port();
}

// Starts one process and waits for its address line. origin_ is emptied first so that a failed
// launch cannot leave the previous address looking valid. --listen is added here, not kept in
// args_, because the first launch asks for port 0 and later ones for a fixed port.
bool DevServer::launch(const QString& listen) {
    origin_.clear();
    process_ = std::make_unique<QProcess>();
    // The admin token goes through the environment: a command line is readable by every user.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELMORA_ADMIN_TOKEN"), token_);
    process_->setProcessEnvironment(environment);
    QObject::connect(process_.get(), &QProcess::readyReadStandardError, process_.get(),
                     [this] { standardError(); });
    process_->start(program(), args_ + QStringList{QStringLiteral("--listen"), listen});
    if (!process_->waitForStarted(10000)) {
        error_ = QStringLiteral("cannot start ") + program() + QStringLiteral(": ") +
                 process_->errorString();
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    // Waits in slices of 200 ms until a whole line is there, since a read may bring only part of
    // one. The loop also ends after 15 seconds or as soon as the process exits.
    while (!process_->canReadLine() && timer.elapsed() < 15000 &&
           process_->state() == QProcess::Running)
        process_->waitForReadyRead(200);
    if (!process_->canReadLine()) {
        error_ = QStringLiteral("velmora-devserver printed no address");
        return false;
    }
    // The line break must go, because paths are appended directly to origin_.
    origin_ = QString::fromUtf8(process_->readLine()).trimmed();
    return true;
}

// Does nothing when no process runs, so the destructor may call it after a test already did. A
// process that ignores the request to end for 5 seconds is killed.
void DevServer::stop() {
    if (process_ && process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(5000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
        // Collects the last of the log now, because the next launch() replaces process_ and its
        // unread output with it.
        standardError();
    }
}

bool DevServer::start() {
    // Without a port from a first successful launch there is no address to return to; a running
    // service is left as it is.
    if (port_ <= 0 || isRunning()) return isRunning();
    // Copied because launch() clears origin_; the comparison at the end needs the old address.
    const QString origin = origin_;
    // The port was just released by the old process; its listening socket is reused at once.
    QElapsedTimer timer;
    timer.start();
    // A launch may fail while the port is still taken, so it is repeated. The 15 seconds are
    // checked only after a failed attempt, which can itself take longer.
    while (!launch(host_ + u':' + QString::number(port_)) && timer.elapsed() < 15000)
        QThread::msleep(200);
    return isRunning() && origin_ == origin;
}

bool DevServer::restart() {
    stop();
    return start();
}

// Stopping here, while all members still exist, ends the service before temp_ removes its data
// folder.
DevServer::~DevServer() { stop(); }

// Sets cert and key to file paths and caFile_ to the CA. Three openssl runs follow, each needing
// the files of the one before: a self-signed CA, the server's key and request, then the request
// signed by the CA. The && chain stops at the first failure, whose output is in error_.
bool DevServer::makeCertificates(QString& cert, QString& key) {
    const QDir dir(temp_.path());
    caFile_ = dir.filePath(QStringLiteral("ca.pem"));
    const QString caKey = dir.filePath(QStringLiteral("ca.key"));
    cert = dir.filePath(QStringLiteral("server.pem"));
    key = dir.filePath(QStringLiteral("server.key"));
    const QString csr = dir.filePath(QStringLiteral("server.csr"));
    const QString ext = dir.filePath(QStringLiteral("server.ext"));
    QFile extFile(ext);
    if (!extFile.open(QIODevice::WriteOnly)) {
        error_ = QStringLiteral("cannot write ") + ext;
        return false;
    }
    extFile.write(
        "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n"
        "extendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost,IP:127.0.0.1\n");
    // Closing writes out the buffered text before openssl reads the file.
    extFile.close();
    const QString openssl = QStringLiteral("openssl");
    // Shared by the CA and the server key. -nodes leaves the keys unencrypted, so openssl does not
    // stop to ask for a passphrase.
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"),
                         QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                         QStringLiteral("-nodes")};
    return runTool(openssl,
                   QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                       QStringList{QStringLiteral("-keyout"), caKey, QStringLiteral("-out"),
                                   caFile_, QStringLiteral("-days"), QStringLiteral("2"),
                                   QStringLiteral("-subj"), QStringLiteral("/CN=Velmora Test CA"),
                                   QStringLiteral("-addext"),
                                   QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                   QStringLiteral("-addext"),
                                   QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
                   error_) &&
           runTool(openssl,
                   QStringList{QStringLiteral("req")} + ec +
                       QStringList{QStringLiteral("-keyout"), key, QStringLiteral("-out"), csr,
                                   QStringLiteral("-subj"), QStringLiteral("/CN=localhost")},
                   error_) &&
           runTool(openssl,
                   QStringList{QStringLiteral("x509"), QStringLiteral("-req"),
                               QStringLiteral("-in"), csr, QStringLiteral("-CA"), caFile_,
                               QStringLiteral("-CAkey"), caKey, QStringLiteral("-CAcreateserial"),
                               QStringLiteral("-out"), cert, QStringLiteral("-days"),
                               QStringLiteral("2"), QStringLiteral("-extfile"), ext},
                   error_);
}

bool DevServer::isRunning() const {
    // A live process that has not yet printed its address does not count as running.
    return process_ && process_->state() == QProcess::Running && !origin_.isEmpty();
}

QString DevServer::errorString() const { return error_; }

QString DevServer::baseUrl() const { return origin_ + QStringLiteral("/es/"); }

QString DevServer::webBaseUrl() const { return origin_; }

// A subfolder, which keeps the certificate files in temp_ itself apart from the service's data.
QString DevServer::dataDir() const { return temp_.filePath(QStringLiteral("data")); }

QString DevServer::caFile() const { return caFile_; }

QString DevServer::adminToken() const { return token_; }

DevServer::AdminResult DevServer::admin(const QStringList& args, const QByteArray& input) const {
    QProcess process;
    process.start(program(), args + QStringList{QStringLiteral("--data"), dataDir()});
    if (process.waitForStarted(10000)) {
        process.write(input);
        // Closing the channel gives the program an end of input; otherwise one that reads to the
        // end would wait until the time limit.
        process.closeWriteChannel();
    }
    AdminResult result;
    // Only a program that did not start, crashed or ran past 60 seconds ends here, with exitCode
    // still -1. A non-zero exit is an ordinary result, returned with its output.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        result.output = QStringLiteral("velmora-devserver did not finish");
        return result;
    }
    result.exitCode = process.exitCode();
    result.output =
        QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    return result;
}

DevServer::AdminResult DevServer::addAccount(const QString& email, const QString& password) const {
    return admin({QStringLiteral("add-account"), email}, password.toUtf8() + '\n');
}

// Sends one request to the fault address and blocks until it is answered, with the method choosing
// between arming and clearing.
bool DevServer::adminRequest(const QByteArray& method, const QByteArray& body) const {
    if (!isRunning()) return false;
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(origin_ + QStringLiteral("/__admin/fault")));
    request.setRawHeader("X-Admin-Token", token_.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (!caFile_.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // Replaces the list of accepted CAs for this request, so the service's certificate must
        // chain to the test CA.
        ssl.setCaCertificates(QSslCertificate::fromPath(caFile_));
        request.setSslConfiguration(ssl);
    }
    QNetworkReply* reply = manager.sendCustomRequest(request, method, body);
    // A local event loop makes the call synchronous, ended by the reply or by the 15-second timer.
    // Both are tied to the loop, so a late timer cannot fire into a destroyed object.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    loop.exec();
    // Success needs a finished reply, no network or HTTP error, and a JSON member "e" holding the
    // string "0". A body that is not JSON, or a numeric 0, reads as an empty string and counts as
    // failure.
    const bool ok =
        reply->isFinished() && reply->error() == QNetworkReply::NoError &&
        QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("e")).toString() ==
            QStringLiteral("0");
    reply->abort();
    reply->deleteLater();
    return ok;
}

// Called by the process signal, by stop() and by tests. Reading takes the bytes out of QProcess,
// so each piece is forwarded and stored once, and stderr_ keeps the log across restarts.
QByteArray DevServer::standardError() const {
    if (process_) {
        const QByteArray more = process_->readAllStandardError();
        if (!more.isEmpty()) {
            std::fwrite(more.constData(), 1, size_t(more.size()), stderr);
            stderr_ += more;
        }
    }
    return stderr_;
}

bool DevServer::setFaultRaw(const QByteArray& json) const { return adminRequest("POST", json); }

bool DevServer::setFault(const QJsonObject& fault) const {
    return adminRequest("POST", QJsonDocument(fault).toJson(QJsonDocument::Compact));
}

bool DevServer::clearFaults() const { return adminRequest("DELETE", QByteArray()); }

}  // namespace tests
