// Driver of the update-download benchmark: vlx's engine (TAutoUpdater) reads the version and
// change-log documents under BASE/plugins/es/trelvan/ and streams the newest installer into DIR.
//   update_bench_driver BASE DIR     prints bytes, seconds and the process's peak RSS
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>

#include "autoupdate/autoupdater.h"
#include "autoupdate/update_error.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: update_bench_driver BASE DIR\n");
        return 2;
    }
    const QString base = QString::fromLocal8Bit(argv[1]);
    TAutoUpdater updater(1, base + QStringLiteral("/plugins/es/trelvan/versioninfo.html"),
                         base + QStringLiteral("/plugins/es/trelvan/versiondetail.html"));
    // As vlx does: the version document first (not timed), then the download (change log and
    // installer).
    if (!updater.hasNewVersion()) {
        std::fprintf(stderr, "no newer build at %s\n", argv[1]);
        return 1;
    }
    QElapsedTimer t;
    try {
        t.start();
        updater.downloadInstaller(QString::fromLocal8Bit(argv[2]));
    } catch (const autoupdate::UpdateError& e) {
        std::fprintf(stderr, "download failed: %s\n", qPrintable(e.message()));
        return 1;
    }
    const double seconds = t.nsecsElapsed() / 1e9;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("bytes=%lld seconds=%.3f peak_rss_kib=%ld file=%s\n",
                static_cast<long long>(QFileInfo(updater.installerPath()).size()), seconds,
                usage.ru_maxrss, qPrintable(updater.installerPath()));
    return 0;
}
