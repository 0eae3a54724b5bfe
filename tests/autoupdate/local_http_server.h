/*
 * Runs an httplib server on its own thread and answers GET requests from a table of routes that
 * the test thread may change at any time. One mutex guards the routes, the hit counts and the last
 * User-Agent. Each request copies its route under the lock and answers without it, so a slow
 * transfer does not hold up the test. The constructor returns only when the server runs or could
 * not be set up, which isValid() tells. The certificates for the HTTPS form have to be made first.
 */
#pragma once
// A loopback HTTP server for the update tests (cpp-httplib on 127.0.0.1, port chosen by the
// system), plain or HTTPS with a test CA. Serves fixed bodies, redirects, files from disk
// (optionally throttled) and records what it got.

#include <httplib.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

// A test CA and a server certificate for 127.0.0.1 signed by it, made with the openssl tool.
struct TestTls {
    // All three are empty when make() failed, so a test can check caFile before it relies on
    // HTTPS.
    QString caFile, certFile, keyFile;

    static TestTls make(const QString& dir) {
        TestTls t{dir + "/ca.pem", dir + "/server.pem", dir + "/server.key"};
        const QString caKey = dir + "/ca.key", csr = dir + "/server.csr", ext = dir + "/server.ext";
        QFile e(ext);
        if (!e.open(QIODevice::WriteOnly)) return {};
        // Clients that connect to an IP address compare it with the subjectAltName entry, so the
        // common name alone would not pass verification.
        e.write(
            "basicConstraints=critical,CA:FALSE\nextendedKeyUsage=serverAuth\n"
            "subjectAltName=IP:127.0.0.1\n");
        e.close();
        // Shared by both key requests. With -nodes the keys are written without a passphrase, so
        // openssl does not stop to ask for one.
        const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        const auto openssl = [](const QStringList& args) {
            QProcess p;
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start("openssl", args);
            // A program that is not installed, hangs for a minute, crashes or exits with an error
            // all count as failure.
            return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit &&
                   p.exitCode() == 0;
        };
        // The order matters: the CA pair first, then the server's key and request, then the
        // signature, which reads the files of both steps. The first failure skips the rest.
        if (!openssl(QStringList{"req", "-x509"} + ec +
                     QStringList{"-keyout", caKey, "-out", t.caFile, "-days", "2", "-subj",
                                 "/CN=Velmora update test CA", "-addext",
                                 "basicConstraints=critical,CA:TRUE", "-addext",
                                 "keyUsage=critical,keyCertSign,cRLSign"}) ||
            !openssl(QStringList{"req"} + ec +
                     QStringList{"-keyout", t.keyFile, "-out", csr, "-subj", "/CN=127.0.0.1"}) ||
            !openssl({"x509", "-req", "-in", csr, "-CA", t.caFile, "-CAkey", caKey,
                      "-CAcreateserial", "-out", t.certFile, "-days", "2", "-extfile", ext}))
            return {};
        return t;
    }
};

class LocalHttpServer {
public:
    LocalHttpServer() : server_(std::make_unique<httplib::Server>()) { start(); }
    // HTTPS with the test CA's server certificate.
    explicit LocalHttpServer(const TestTls& tls)
        : server_(std::make_unique<httplib::SSLServer>(tls.certFile.toLocal8Bit().constData(),
                                                       tls.keyFile.toLocal8Bit().constData())),
          scheme_("https") {
        start();
    }
    ~LocalHttpServer() {
        // stop() makes the listening call return, which lets join() finish. After a failed set-up
        // there is no thread, hence the joinable() test.
        server_->stop();
        if (thread_.joinable()) thread_.join();
    }

    bool isValid() const { return server_->is_valid() && port_ > 0; }
    QString url(const QString& path) const {
        // The path goes in last, so a percent sign in it is not taken for a placeholder.
        return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme_).arg(port_).arg(path);
    }
    int port() const { return port_; }

    void serve(const QString& path, const QByteArray& body, int status = 200) {
        std::lock_guard lock(mutex_);
        // Replaces an earlier route of the same path. An empty file name marks the route as a
        // fixed body.
        routes_[path.toStdString()] = Route{body, {}, status, 0, 0, {}};
    }
    void redirect(const QString& path, const QString& location, int status = 302) {
        std::lock_guard lock(mutex_);
        routes_[path.toStdString()] = Route{"moved", {}, status, 0, 0, location};
    }
    // Streams a file from disk in chunks, pausing delayMs after each chunk.
    void serveFile(const QString& path, const QString& file, int chunk = 256 * 1024,
                   int delayMs = 0) {
        std::lock_guard lock(mutex_);
        routes_[path.toStdString()] = Route{{}, file, 200, chunk, delayMs, {}};
    }
    void remove(const QString& path) {
        std::lock_guard lock(mutex_);
        routes_.erase(path.toStdString());
    }
    int hits(const QString& path) const {
        std::lock_guard lock(mutex_);
        // find() rather than operator[], which would add an entry and cannot be used in a const
        // method.
        auto it = hits_.find(path.toStdString());
        return it == hits_.end() ? 0 : it->second;
    }
    void resetHits() {
        std::lock_guard lock(mutex_);
        hits_.clear();
    }
    int totalHits() const {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& [p, c] : hits_) n += c;
        return n;
    }
    QByteArray lastUserAgent() const {
        std::lock_guard lock(mutex_);
        return lastUserAgent_;
    }
    // Bytes of a streamed file actually handed to the connection.
    qint64 bytesStreamed() const { return streamed_.load(); }

private:
    // What a path answers: a non-empty file is streamed in place of body, and a non-empty location
    // adds the redirect header. chunk and delayMs matter only for a file.
    struct Route {
        QByteArray body;
        QString file;
        int status = 200;
        int chunk = 0;
        int delayMs = 0;
        QString location;
    };

    void start() {
        if (!server_->is_valid()) return;
        // Binding happens here and not on the thread, so that the port is known to url() before
        // anything listens.
        port_ = server_->bind_to_any_port("127.0.0.1");
        server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            handle(req, res);
        });
        // The loop below holds the constructor until the server runs, so a test can send its first
        // request at once.
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        Route route;
        {
            std::lock_guard lock(mutex_);
            // Counted before the lookup, so requests that end in 404 count as hits too.
            ++hits_[req.path];
            lastUserAgent_ = QByteArray::fromStdString(req.get_header_value("User-Agent"));
            auto it = routes_.find(req.path);
            if (it == routes_.end()) {
                res.status = 404;
                res.set_content("not found", "text/plain");
                return;
            }
            // A copy, as the test may replace or remove the route while this answer is still being
            // sent.
            route = it->second;
        }
        res.status = route.status;
        if (!route.location.isEmpty()) res.set_header("Location", route.location.toStdString());
        if (route.file.isEmpty()) {
            res.set_content(route.body.toStdString(), "text/html");
            return;
        }
        const qint64 size = QFile(route.file).size();
        // httplib calls the provider again with a higher offset until size bytes have gone out.
        // The lambda owns its copy of the route, since it runs after this method has returned.
        res.set_content_provider(
            size_t(size), "application/octet-stream",
            [this, route](size_t offset, size_t length, httplib::DataSink& sink) {
                // Opened anew for each chunk, so no file handle has to live between calls.
                QFile f(route.file);
                if (!f.open(QIODevice::ReadOnly) || !f.seek(qint64(offset))) return false;
                // At most one chunk per call: a file of 600 KiB with chunks of 256 KiB goes out as
                // 256, 256 and 88.
                const QByteArray data = f.read(qMin<qint64>(qint64(length), route.chunk));
                // Returning false breaks off the transfer, as when the client has closed the
                // connection after a cancel.
                if (data.isEmpty() || !sink.write(data.constData(), size_t(data.size())))
                    return false;
                streamed_ += data.size();
                if (route.delayMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(route.delayMs));
                return true;
            });
    }

    std::unique_ptr<httplib::Server> server_;
    QString scheme_ = "http";
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, Route> routes_;
    std::map<std::string, int> hits_;
    QByteArray lastUserAgent_;
    // Atomic because the provider adds to it without the mutex. resetHits() leaves it alone.
    std::atomic<qint64> streamed_{0};
};
