// Intake benchmark: time from the start of a directory search to every file found and queued
// (search on its worker thread, then one queue insertion), beside `find DIR -type f | wc -l` and
// `find DIR -type f -printf '%s\n' | wc -l` on the same tree, and the peak memory of the process.
// It also times the part of the search that puts each folder's names in the order a file manager
// shows (NameOrder over every folder's names, as the search does it), so that a change of the
// whole can be set against the sort's own cost.
// Besides the wall-clock times it prints the processor time (user + system, all threads or all
// processes of the pipeline), which depends far less on what else runs on a shared machine.
//
//   intake_bench [DIR] [FILES]     (default: a fresh temporary tree of 100,000 files)
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "trelvan/core/file_search.h"
#include "trelvan/core/name_order.h"
#include "trelvan/core/upload_queue.h"

using namespace trelvan;

#include "bench/bench_memory.h"

namespace {

// 100 folders x 10 subfolders x (files / 1000) small files.
void makeTree(const QString& root, int files) {
    const int perLeaf = std::max(1, files / 1000);
    int made = 0;
    for (int a = 0; a < 100 && made < files; ++a) {
        for (int b = 0; b < 10 && made < files; ++b) {
            const QString dir = QStringLiteral("%1/d%2/s%3").arg(root).arg(a).arg(b);
            QDir().mkpath(dir);
            for (int c = 0; c < perLeaf && made < files; ++c, ++made) {
                const QByteArray path =
                    QFile::encodeName(dir + QStringLiteral("/file%1.txt").arg(c));
                const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
                if (fd >= 0) {
                    (void)::write(fd, "small file body\n", 16);
                    ::close(fd);
                }
            }
        }
    }
}

// withSizes: find also reads every file's size (-printf %s), as the intake must.
double timeFind(const QString& dir, qint64* count, bool withSizes = false, double* cpu = nullptr) {
    const double cpu0 = cpuMs(RUSAGE_CHILDREN);
    QElapsedTimer t;
    t.start();
    QProcess p;
    const QString command =
        withSizes ? "find \"$1\" -type f -printf '%s\\n' | wc -l" : "find \"$1\" -type f | wc -l";
    p.start("sh", {"-c", command, "sh", dir});
    p.waitForFinished(-1);
    const double ms = t.nsecsElapsed() / 1e6;
    if (cpu) *cpu = cpuMs(RUSAGE_CHILDREN) - cpu0;
    *count = p.readAllStandardOutput().trimmed().toLongLong();
    return ms;
}

struct Phases {
    double search = 0, entries = 0, queue = 0, cpu = 0;
    long faults = 0;
};

double timeIntake(const QString& dir, qsizetype* queued, Phases* phases) {
    UploadQueue queue;
    FileSearchRunner runner;
    QEventLoop loop;
    QElapsedTimer t;
    QObject::connect(&runner, &FileSearchRunner::finished, &loop, [&](bool) {
        phases->search = t.nsecsElapsed() / 1e6;
        const TFileSearch search = runner.takeResult();
        const QList<Tfile> entries = directoryEntries(search, dir);
        phases->entries = t.nsecsElapsed() / 1e6;
        queue.addAll(entries);
        phases->queue = t.nsecsElapsed() / 1e6;
        loop.quit();
    });
    const double cpu0 = cpuMs();
    const long faults0 = minorFaults();
    t.start();
    runner.start(directorySearch(dir));
    loop.exec();
    const double ms = t.nsecsElapsed() / 1e6;
    phases->cpu = cpuMs() - cpu0;
    phases->faults = minorFaults() - faults0;
    *queued = queue.count();
    return ms;
}

// The native names of every folder's files beneath dir (the folders themselves too).
void collectNames(const QByteArray& dir, std::vector<std::vector<QByteArray>>& out) {
    DIR* d = ::opendir(dir.constData());
    if (!d) return;
    std::vector<QByteArray> names, subdirs;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        (e->d_type == DT_DIR ? subdirs : names).emplace_back(e->d_name);
    }
    ::closedir(d);
    for (const QByteArray& s : subdirs) collectNames(dir + '/' + s, out);
    out.push_back(std::move(subdirs));
    out.push_back(std::move(names));
}

// Puts every folder's names in order as the search does (shown names made, keys, sort).
double timeNameOrder(const std::vector<std::vector<QByteArray>>& folders, size_t* sorted,
                     double* cpu) {
    const double cpu0 = cpuMs(RUSAGE_THREAD);
    QElapsedTimer t;
    t.start();
    const NameOrder order;
    size_t n = 0;
    for (const std::vector<QByteArray>& names : folders) {
        std::vector<QString> shown;
        shown.reserve(names.size());
        for (const QByteArray& name : names) shown.push_back(QString::fromUtf8(name));
        n += order.order(names, shown).size();
    }
    *sorted = n;
    *cpu = cpuMs(RUSAGE_THREAD) - cpu0;
    return t.nsecsElapsed() / 1e6;
}

// The middle value (the upper middle one of an even count, so it is always a measured value).
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int files = args.size() > 2 ? args[2].toInt() : 100'000;
    QTemporaryDir tmp;
    const QString dir = args.size() > 1 ? args[1] : tmp.path() + "/tree";
    if (!QDir(dir).exists()) {
        QElapsedTimer t;
        t.start();
        makeTree(dir, files);
        std::printf("made %d files in %.0f ms\n", files, t.nsecsElapsed() / 1e6);
    }
    const long rssBefore = currentRssKiB();

    qint64 found = 0;
    timeFind(dir, &found);  // warm the directory cache for both
    // Medians of five interleaved rounds (the machine may be shared).
    std::vector<double> findMs, findSizesMs, intakeMs, findSizesCpu, intakeCpu, orderMs, orderCpu;
    std::vector<std::vector<QByteArray>> folders;
    collectNames(QFile::encodeName(dir), folders);
    size_t sortedNames = 0;
    std::vector<Phases> phases;
    qint64 foundWithSizes = 0;
    qsizetype queued = 0;
    for (int round = 0; round < 5; ++round) {
        findMs.push_back(timeFind(dir, &found));
        double cpu = 0;
        findSizesMs.push_back(timeFind(dir, &foundWithSizes, true, &cpu));
        findSizesCpu.push_back(cpu);
        Phases p;
        intakeMs.push_back(timeIntake(dir, &queued, &p));
        intakeCpu.push_back(p.cpu);
        phases.push_back(p);
        double sortCpu = 0;
        orderMs.push_back(timeNameOrder(folders, &sortedNames, &sortCpu));
        orderCpu.push_back(sortCpu);
    }
    const double findBest = median(findMs), findSizesBest = median(findSizesMs);
    const double intakeBest = median(intakeMs);
    const Phases best =
        phases[size_t(std::find(intakeMs.begin(), intakeMs.end(), intakeBest) - intakeMs.begin())];
    std::printf("find -type f | wc -l : %lld files, median of 5 %.1f ms\n", found, findBest);
    std::printf("find -printf %%s      : %lld files, median of 5 %.1f ms (reads every size)\n",
                foundWithSizes, findSizesBest);
    std::printf("search + queue       : %lld files, median of 5 %.1f ms\n", qlonglong(queued),
                intakeBest);
    std::printf(
        "  of which           : search done %.1f ms, entries made %.1f ms, queued %.1f ms\n",
        best.search, best.entries, best.queue);
    std::printf(
        "name order           : %zu names in %zu lists, median of 5 %.1f ms, processor time "
        "%.1f ms (part of the search)\n",
        sortedNames, folders.size(), median(orderMs), median(orderCpu));
    std::printf("ratio                : %.2f x find (goal < 3); %.2f x find -printf %%s\n",
                intakeBest / findBest, intakeBest / findSizesBest);
    std::printf(
        "processor time       : find -printf %%s median %.1f ms, search + queue median %.1f "
        "ms (%.2f x)\n",
        median(findSizesCpu), median(intakeCpu), median(intakeCpu) / median(findSizesCpu));
    std::printf(
        "page faults          : %ld minor faults in the first search + queue, %ld in the last\n",
        phases.front().faults, phases.back().faults);
    std::printf("memory               : RSS before %ld KiB, peak %ld KiB\n", rssBefore,
                peakRssKiB());
    return queued == found ? 0 : 1;
}
