// Driver of bench/upload_bench.
//   upload_bench_driver sink <cert> <key>            HTTPS sink on 127.0.0.1; prints its port,
//                                                    discards request bodies, answers {"e":"0"}
//   upload_bench_driver body <file> <out>            writes the multipart body the worker sends
//                                                    for <file> (sparse where the file is) and
//                                                    prints its content type
//   upload_bench_driver upload <url> <file>          uploads <file> through TMyThread; prints
//                                                    status, body bytes, seconds, peak RSS

#include "trelvan/service/http_thread.h"
#include "trelvan/service/request_bodies.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <fcntl.h>
#include <httplib.h>
#include <sys/resource.h>
#include <unistd.h>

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

// The same envelope as the worker, around a sparse run of zeros as long as the file.
int body(const char* file, const char* out) {
    QFile in(QString::fromLocal8Bit(file));
    if (!in.exists()) return 1;
    const QByteArray boundary = service::randomUploadBoundary();
    const service::UploadEnvelope e = service::uploadEnvelope(
        boundary, service::newUploadGuid(), QByteArray(file), QByteArray());
    const int fd = ::open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return 1;
    const qint64 size = in.size();
    bool ok = ::write(fd, e.head.constData(), size_t(e.head.size())) == e.head.size() &&
              ::ftruncate(fd, e.head.size() + size) == 0 &&
              ::pwrite(fd, e.tail.constData(), size_t(e.tail.size()), e.head.size() + size) ==
                  e.tail.size();
    ::close(fd);
    std::printf("%s\n", service::uploadContentType(boundary).constData());
    return ok ? 0 : 1;
}

int upload(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    auto* w = new TMyThread;
    w->kind = rkUpload;
    w->url = QString::fromLocal8Bit(argv[2]);
    w->fileName = QString::fromLocal8Bit(argv[3]);
    int progressEvents = 0;
    QObject::connect(w, &TMyThread::showProgress, [&] { ++progressEvents; });
    QElapsedTimer timer;
    int code = 1;
    QObject::connect(w, &TMyThread::completed, [&](TMyThread* done) {
        const double seconds = timer.nsecsElapsed() / 1e9;
        rusage ru{};
        getrusage(RUSAGE_SELF, &ru);
        std::printf("status=%d bytes=%lld seconds=%.3f progress_events=%d peak_rss_kib=%ld\n",
                    done->resultCode, static_cast<long long>(done->bytesSent), seconds,
                    progressEvents, ru.ru_maxrss);
        if (!done->transportError.isEmpty())
            std::printf("error=%s\n", qPrintable(done->transportError));
        code = done->resultCode == 200 ? 0 : 1;
        app.quit();
    });
    timer.start();
    w->start();
    app.exec();
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    const service::HttpGlobal http;
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "sink" && argc == 4) return sink(argv[2], argv[3]);
    if (mode == "body" && argc == 4) return body(argv[2], argv[3]);
    if (mode == "upload" && argc == 4) return upload(argc, argv);
    std::fprintf(stderr, "usage: %s sink <cert> <key> | body <file> <out> | upload <url> <file>\n",
                 argv[0]);
    return 2;
}
