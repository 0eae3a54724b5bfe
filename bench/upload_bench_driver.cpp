// Driver of bench/upload_bench.
//   upload_bench_driver sink <cert> <key>            HTTPS sink on 127.0.0.1; prints its port,
//                                                    discards request bodies, answers {"e":"0"}
//   upload_bench_driver body <file> <out>            writes the multipart body the worker sends
//                                                    for <file> (its bytes copied; holes of a
//                                                    sparse file stay holes) and prints its
//                                                    content type
//   upload_bench_driver upload <url> <file> [<email> <password>]
//                                                    uploads <file> through TMyThread; prints
//                                                    status, body bytes, seconds, peak RSS.
//                                                    With an account, a login worker opens the
//                                                    session first (GQ2.ashx beside <url>) and
//                                                    the upload carries its cookie; the login is
//                                                    not timed
//   upload_bench_driver curl-config <url> <jar> <outdir> <file>...
//                                                    writes the worker's multipart body for each
//                                                    file (its real bytes, a fresh boundary each)
//                                                    to <outdir> and prints a curl config with one
//                                                    request per file, as the worker sends it
//                                                    (same headers, the session cookie of <jar>),
//                                                    the requests separated by `next`, so that
//                                                    one curl sends them all through one reused
//                                                    connection

#include <fcntl.h>
#include <httplib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "trelvan/service/http_thread.h"
#include "trelvan/service/request_bodies.h"

namespace {

int sink(const char* cert, const char* key) {
    httplib::SSLServer server(cert, key);
    server.set_read_timeout(300, 0);
    // The sink counts bytes; it must not parse the multipart body (the library would, by the
    // request's content type), so the type is replaced before routing.
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        auto& headers = const_cast<httplib::Headers&>(req.headers);
        headers.erase("Content-Type");
        headers.emplace("Content-Type", "application/octet-stream");
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Post(".*", [](const httplib::Request&, httplib::Response& res,
                         const httplib::ContentReader& reader) {
        size_t total = 0;
        reader([&](const char*, size_t n) {
            total += n;
            return true;
        });
        res.set_content("{\"e\":\"0\"}", "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) return 1;
    std::printf("%d\n", port);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}

// The same envelope as the worker, around the file's bytes. Only the data of the file is copied
// (SEEK_DATA / SEEK_HOLE), so a sparse file gives a sparse body.
bool copyData(int from, int to, qint64 size, qint64 offset) {
    std::vector<char> buffer(1 << 20);
    off_t data = 0;
    while (data < size && (data = ::lseek(from, data, SEEK_DATA)) >= 0 && data < size) {
        off_t hole = ::lseek(from, data, SEEK_HOLE);
        if (hole < 0) hole = size;
        for (off_t pos = data; pos < hole;) {
            const ssize_t n =
                ::pread(from, buffer.data(),
                        size_t(std::min<off_t>(hole - pos, off_t(buffer.size()))), pos);
            if (n <= 0 || ::pwrite(to, buffer.data(), size_t(n), pos + offset) != n) return false;
            pos += n;
        }
        data = hole;
    }
    return true;
}

int body(const char* file, const char* out) {
    QFile in(QString::fromLocal8Bit(file));
    if (!in.exists()) return 1;
    const QByteArray boundary = service::randomUploadBoundary();
    const service::UploadEnvelope e =
        service::uploadEnvelope(boundary, service::newUploadGuid(), QByteArray(file), QByteArray());
    const int fd = ::open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int src = ::open(file, O_RDONLY);
    if (fd < 0 || src < 0) return 1;
    const qint64 size = in.size();
    bool ok = ::write(fd, e.head.constData(), size_t(e.head.size())) == e.head.size() &&
              ::ftruncate(fd, e.head.size() + size) == 0 &&
              copyData(src, fd, size, e.head.size()) &&
              ::pwrite(fd, e.tail.constData(), size_t(e.tail.size()), e.head.size() + size) ==
                  e.tail.size();
    ::close(src);
    ::close(fd);
    std::printf("%s\n", service::uploadContentType(boundary).constData());
    return ok ? 0 : 1;
}

// Bytes of a curl config string: backslashes and quotes escaped.
QByteArray curlQuoted(const QByteArray& text) {
    QByteArray out = text;
    out.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + out + '"';
}

int curlConfig(int argc, char** argv) {
    const QByteArray url = argv[2], jar = argv[3], outDir = argv[4];
    for (int i = 5; i < argc; ++i) {
        QFile in(QString::fromLocal8Bit(argv[i]));
        if (!in.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        const QByteArray boundary = service::randomUploadBoundary();
        const service::UploadEnvelope e = service::uploadEnvelope(
            boundary, service::newUploadGuid(), QByteArray(argv[i]), QByteArray());
        const QByteArray bodyFile = outDir + '/' + QByteArray::number(i - 5) + ".body";
        QFile out(QString::fromLocal8Bit(bodyFile));
        if (!out.open(QIODevice::WriteOnly) || out.write(e.head + in.readAll() + e.tail) < 0)
            return 1;
        if (i > 5) std::printf("next\n");
        std::printf(
            "url = %s\nrequest = \"POST\"\ndata-binary = %s\nheader = %s\n"
            "header = \"Expect: 100-continue\"\nuser-agent = \"Mozilla/4.0 (compatible; "
            "TrelvanWIN)\"\n"
            "http1.1\ncookie = %s\noutput = \"/dev/null\"\nwrite-out = \"%%{http_code}\\n\"\n",
            curlQuoted(url).constData(), curlQuoted('@' + bodyFile).constData(),
            curlQuoted("Content-Type: " + service::uploadContentType(boundary)).constData(),
            curlQuoted(jar).constData());
    }
    return 0;
}

// Runs one worker to its end on the event loop; returns it (deleted later by the caller's loop).
void runWorker(QCoreApplication& app, TMyThread* w, const std::function<void(TMyThread*)>& done) {
    QObject::connect(w, &TMyThread::completed, [&app, done](TMyThread* finished) {
        done(finished);
        app.quit();
    });
    w->start();
    app.exec();
}

// Opens a login session ({"c":"O","z1":..,"z2":..}); the worker's jar holds the session cookie.
std::shared_ptr<service::SessionCookies> login(QCoreApplication& app, const QString& uploadUrl,
                                               const char* email, const char* password) {
    auto* w = new TMyThread;
    w->kind = rkLogin;
    w->url = QString(uploadUrl).replace(QStringLiteral("up4.ashx"), QStringLiteral("GQ2.ashx"));
    w->user = QString::fromLocal8Bit(email);
    w->password = QString::fromLocal8Bit(password);
    std::shared_ptr<service::SessionCookies> jar;
    runWorker(app, w, [&](TMyThread* done) {
        if (done->resultCode == 200 && done->responseBody.contains(QStringLiteral("\"e\":\"0\"")))
            jar = done->cookies;
        else
            std::printf("login failed: status=%d %s\n", done->resultCode,
                        qPrintable(done->responseBody.trimmed()));
    });
    return jar;
}

int upload(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString url = QString::fromLocal8Bit(argv[2]);
    std::shared_ptr<service::SessionCookies> jar;
    if (argc == 6) {
        jar = login(app, url, argv[4], argv[5]);
        if (!jar) return 1;
    }
    auto* w = new TMyThread;
    w->kind = rkUpload;
    w->url = url;
    w->fileName = QString::fromLocal8Bit(argv[3]);
    w->cookies = jar;
    int progressEvents = 0;
    QObject::connect(w, &TMyThread::showProgress, [&] { ++progressEvents; });
    QElapsedTimer timer;
    int code = 1;
    timer.start();
    runWorker(app, w, [&](TMyThread* done) {
        const double seconds = timer.nsecsElapsed() / 1e9;
        rusage ru{};
        getrusage(RUSAGE_SELF, &ru);
        std::printf("status=%d bytes=%lld seconds=%.3f progress_events=%d peak_rss_kib=%ld\n",
                    done->resultCode, static_cast<long long>(done->bytesSent), seconds,
                    progressEvents, ru.ru_maxrss);
        if (!done->transportError.isEmpty())
            std::printf("error=%s\n", qPrintable(done->transportError));
        std::printf("answer=%s\n", qPrintable(done->responseBody.trimmed()));
        code = done->resultCode == 200 ? 0 : 1;
    });
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    const service::HttpGlobal http;
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "sink" && argc == 4) return sink(argv[2], argv[3]);
    if (mode == "body" && argc == 4) return body(argv[2], argv[3]);
    if (mode == "upload" && (argc == 4 || argc == 6)) return upload(argc, argv);
    if (mode == "curl-config" && argc >= 6) return curlConfig(argc, argv);
    std::fprintf(stderr,
                 "usage: %s sink <cert> <key> | body <file> <out> | upload <url> <file> "
                 "[<email> <password>] | curl-config <url> <jar> <outdir> <file>...\n",
                 argv[0]);
    return 2;
}
