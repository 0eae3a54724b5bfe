// DevServer: runs build/bin/velmora-devserver for one test, on 127.0.0.1 with a free port and a
// fresh temporary data folder, over HTTP or HTTPS (with a test CA made on the spot).
//
//   tests::DevServer server({.https = true});
//   QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
//   server.addAccount("ana@example.es", "secreto");
//   qputenv("CURL_CA_BUNDLE", server.caFile().toUtf8());
//   ... requests to server.baseUrl() + "GQ2.ashx" ...
//   server.setFault({{"path", "/es/up4.ashx"}, {"mode", "status"}, {"status", 503}});
//
// The process is stopped by the destructor. Its access log goes to the test's standard error and
// is kept for standardError().
#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace tests {

class DevServer {
public:
    struct Options {
        bool https = false;
        QString host = QStringLiteral("127.0.0.1");  // a loopback address to listen on
        int sessionTtlSeconds = 0;                   // 0: the service's default (20 minutes)
        QStringList extraArgs = {};                  // further arguments of `serve`
        // HTTPS with these PEM files instead of the test CA's own (caFile() then names tlsCaFile).
        QString tlsCert = {}, tlsKey = {}, tlsCaFile = {};
    };
    struct AdminResult {
        int exitCode = -1;
        QString output;  // standard output, then standard error
    };

    DevServer();  // HTTP, default options
    explicit DevServer(const Options& options);
    ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    bool isRunning() const;
    // Stops the service (as its operator would: SIGTERM) and starts it again on the same address
    // and data folder: accounts, devices and files stay, sessions are gone. stop() and start()
    // do the two halves, for a service that stays away a while.
    bool restart();
    void stop();
    bool start();
    QString errorString() const;  // why it is not running

    QString baseUrl() const;     // application host, ends in "/es/"
    QString webBaseUrl() const;  // web host, no trailing slash
    QString dataDir() const;
    QString caFile() const;  // PEM file of the test CA (HTTPS only; empty otherwise)
    QString adminToken() const;

    // Runs `velmora-devserver ARGS... --data DIR` on the same data folder (while the service runs),
    // with `input` on its standard input.
    AdminResult admin(const QStringList& args, const QByteArray& input = {}) const;
    // `add-account EMAIL` with the password on standard input.
    AdminResult addAccount(const QString& email, const QString& password) const;
    // Arms a fault (members as in devserver/README.md); true when the service accepted it.
    bool setFault(const QJsonObject& fault) const;
    bool clearFaults() const;
    // Arms a fault given as raw request bytes (for bodies that are not valid UTF-8).
    bool setFaultRaw(const QByteArray& json) const;

    // Everything the service wrote to its standard error so far (the access log); it is still
    // forwarded to the test's standard error as well.
    QByteArray standardError() const;

    // Path of the velmora-devserver binary.
    static QString program();

private:
    bool makeCertificates(QString& cert, QString& key);
    bool launch(const QString& listen);
    bool adminRequest(const QByteArray& method, const QByteArray& body) const;

    QTemporaryDir temp_;
    std::unique_ptr<QProcess> process_;
    QString origin_;
    QString caFile_;
    QString error_;
    QString token_;
    QStringList args_;  // of `serve`, without --listen
    QString host_;
    int port_ = 0;
    mutable QByteArray stderr_;
};

}  // namespace tests
