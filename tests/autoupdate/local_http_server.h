#pragma once
// A loopback HTTP server for the update tests (cpp-httplib on 127.0.0.1, port chosen by the
// system). Serves fixed bodies, files from disk (optionally throttled) and records what it got.

#include <httplib.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

class LocalHttpServer {
public:
    LocalHttpServer() {
        port_ = server_.bind_to_any_port("127.0.0.1");
        server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            handle(req, res);
        });
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LocalHttpServer() {
        server_.stop();
        thread_.join();
    }

    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
    }
    int port() const { return port_; }

    void serve(const QString& path, const QByteArray& body, int status = 200) {
        std::lock_guard lock(mutex_);
        routes_[path.toStdString()] = Route{body, {}, status, 0, 0};
    }
    // Streams a file from disk in chunks, pausing delayMs after each chunk.
    void serveFile(const QString& path, const QString& file, int chunk = 256 * 1024,
                   int delayMs = 0) {
        std::lock_guard lock(mutex_);
        routes_[path.toStdString()] = Route{{}, file, 200, chunk, delayMs};
    }
    void remove(const QString& path) {
        std::lock_guard lock(mutex_);
        routes_.erase(path.toStdString());
    }
    int hits(const QString& path) const {
        std::lock_guard lock(mutex_);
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
    struct Route {
        QByteArray body;
        QString file;
        int status = 200;
        int chunk = 0;
        int delayMs = 0;
    };

    void handle(const httplib::Request& req, httplib::Response& res) {
        Route route;
        {
            std::lock_guard lock(mutex_);
            ++hits_[req.path];
            lastUserAgent_ = QByteArray::fromStdString(req.get_header_value("User-Agent"));
            auto it = routes_.find(req.path);
            if (it == routes_.end()) {
                res.status = 404;
                res.set_content("not found", "text/plain");
                return;
            }
            route = it->second;
        }
        res.status = route.status;
        if (route.file.isEmpty()) {
            res.set_content(route.body.toStdString(), "text/html");
            return;
        }
        const qint64 size = QFile(route.file).size();
        res.set_content_provider(
            size_t(size), "application/octet-stream",
            [this, route](size_t offset, size_t length, httplib::DataSink& sink) {
                QFile f(route.file);
                if (!f.open(QIODevice::ReadOnly) || !f.seek(qint64(offset))) return false;
                const QByteArray data = f.read(qMin<qint64>(qint64(length), route.chunk));
                if (data.isEmpty() || !sink.write(data.constData(), size_t(data.size())))
                    return false;
                streamed_ += data.size();
                if (route.delayMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(route.delayMs));
                return true;
            });
    }

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, Route> routes_;
    std::map<std::string, int> hits_;
    QByteArray lastUserAgent_;
    std::atomic<qint64> streamed_{0};
};
