// File intake: dropped files and directories, the file dialog, paths from the command line and
// from the queue file all enter the queue through _uploadDraggedFile.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QSettings>
#include <QUrl>
#include <algorithm>
#include <vector>

#include "i18n/catalogue.h"
#include "platform/prompter.h"
#include "trelvan/controls/format_size.h"
#include "trelvan/core/file_search.h"
#include "trelvan/main_texts.h"
#include "trelvan/main_window.h"

namespace {
using trelvan::kCR;

// A name that is not valid UTF-8 reaches the program with U+FFFD in place of its bytes, and
// the file cannot be opened under that text: it would fail on every upload attempt.
bool unreadableName(const QString& path) {
    if (!path.contains(QChar::ReplacementCharacter)) return false;
    const QFileInfo info(path);
    return !info.exists() && !info.isSymLink();
}

enum class PathKind { Missing, File, Directory, Other };

// What a path names, links followed. Only regular files and directories can be uploaded: a named
// pipe, a device or a socket has no end or never answers, and merely opening some of them blocks
// or has effects of its own, so they are never opened here. A regular file is opened without
// blocking (it may have been swapped for a pipe meanwhile) and its size read from the open file;
// one that cannot be opened (no permission) keeps the size of its entry, and its upload reports
// the error. The file taken in is the one the path names now: its identity goes into the entry,
// and a path whose last part is a link the user chose is taken as the path of the file it names
// (the upload never follows a final link).
PathKind examinePath(const QString& path, trelvan::Tfile* entry = nullptr) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (path.isEmpty() || ::stat(native.constData(), &st) != 0) return PathKind::Missing;
    if (S_ISDIR(st.st_mode)) return PathKind::Directory;
    if (!S_ISREG(st.st_mode)) return PathKind::Other;
    QByteArray file = native;
    struct stat named {};
    if (::lstat(native.constData(), &named) == 0 && S_ISLNK(named.st_mode)) {
        char* real = ::realpath(native.constData(), nullptr);
        if (!real) return PathKind::Missing;
        file = QByteArray(real);
        ::free(real);
    }
    const int fd =
        ::open(file.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
        const bool same = ::fstat(fd, &st) == 0;
        ::close(fd);
        if (!same) return PathKind::Missing;
        if (!S_ISREG(st.st_mode))
            return S_ISDIR(st.st_mode) ? PathKind::Directory : PathKind::Other;
    } else if (::lstat(file.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return PathKind::Missing;  // changed under our eyes
    }
    if (entry) {
        *entry = trelvan::Tfile(file == native ? path : QFile::decodeName(file), st.st_size);
        entry->identity = trelvan::FileIdentity::of(st);
    }
    return PathKind::File;
}

void reportUnreadableNames(TTrvW* w, const QStringList& paths) {
    if (paths.isEmpty()) return;
    const QString text = i18n::tr(frmtest::nombre_de_archivo_no_valido);
    constexpr qsizetype kShown = 10;  // the rest are in the activity log
    QString list = paths.mid(0, kShown).join(kCR);
    if (paths.size() > kShown) list += kCR + QStringLiteral("...");
    platform::Prompter::instance().message(i18n::tr(frmtest::error_archivo), text + kCR + list,
                                           platform::Icon::Error);
    for (const QString& path : paths) w->_log(trelvan::kLogError, text + u' ' + path);
}
}  // namespace

void TTrvW::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TTrvW::dropEvent(QDropEvent* event) {
    QStringList names;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) names << QFileInfo(url.toLocalFile()).absoluteFilePath();
    }
    event->acceptProposedAction();
    FormDropFiles(names);
}

void TTrvW::FormDropFiles(const QStringList& fileNames) {
    for (const QString& name : fileNames) {
        if (state_.resizing) continue;  // drops during the grow-and-shrink animation are ignored
        _uploadDraggedFile(name);
    }
}

namespace {
// The file dialog's last folder is kept across runs in a small file of the program's own beside
// the configuration (whose keys are fixed): "dialogs.ini", [openFiles] folder=...
QString dialogStateFile(const QString& configDir) {
    return configDir + QStringLiteral("dialogs.ini");
}
const QString kLastFolderKey = QStringLiteral("openFiles/folder");
}  // namespace

// The dialog takes several files and opens in the folder the user last chose from (in this run
// or an earlier one), else in the home folder; every chosen file enters the queue as a dropped
// one does.
void TTrvW::_submitFile() {
    if (state_.lastOpenDir.isEmpty() && !configDir_.isEmpty())
        state_.lastOpenDir = QSettings(dialogStateFile(configDir_), QSettings::IniFormat)
                                 .value(kLastFolderKey)
                                 .toString();
    QString start = state_.lastOpenDir;
    if (start.isEmpty() || !QFileInfo(start).isDir()) start = QDir::homePath();
    const QStringList files = platform::Prompter::instance().openFiles(
        i18n::tr(frmtest::seleccionar_archivo_para_subir_a_velmora), start);
    if (files.isEmpty()) return;
    const QString folder = QFileInfo(files.first()).absolutePath();
    if (folder != state_.lastOpenDir && !configDir_.isEmpty()) {
        QSettings kept(dialogStateFile(configDir_), QSettings::IniFormat);
        kept.setValue(kLastFolderKey, folder);
    }
    state_.lastOpenDir = folder;
    for (const QString& file : files) _uploadDraggedFile(QFileInfo(file).absoluteFilePath());
}

void TTrvW::_uploadDraggedFile(const QString& path) {
    if (refuseUnstorable({path}).isEmpty()) return;
    if (unreadableName(path)) {
        reportUnreadableNames(this, {path});
        return;
    }
    trelvan::Tfile taken;
    // Every path was made absolute where it was taken. A relative one (a queue file of an
    // earlier build) names no particular file: this run's working folder is not the one it
    // was taken in.
    const PathKind kind =
        QDir::isRelativePath(path) ? PathKind::Missing : examinePath(path, &taken);
    if (kind == PathKind::Missing || kind == PathKind::Other) {
        platform::Prompter::instance().message(
            i18n::tr(frmtest::error_archivo),
            i18n::tr(kind == PathKind::Missing
                         ? frmtest::se_produjo_un_error_el_archivo_especificado_no_esta_disponible
                         : frmtest::no_es_un_archivo_normal) +
                kCR + path,
            platform::Icon::Error);
        _log(trelvan::kLogError,
             i18n::tr(frmtest::error_tratando_de_subir_archivo_desconocido) + path);
        return;
    }
    if (!connected_) {
        platform::Prompter::instance().message(
            QString::fromUtf16(trelvan::kApplicationName),
            i18n::tr(frmtest::para_poder_subir_archivos_ha_de_estar_conectado) + kCR + kCR +
                i18n::tr(frmtest::por_favor_introduzca_los_datos_de_su_cuenta_de_acceso) + kCR +
                i18n::tr(frmtest::pulsando_en_el_boton_de_preferencias));
        return;
    }
    if (kind == PathKind::Directory) {
        const QString summary = _preReadDirFiles(path);
        // Closing the window ends the search early: its partial count is no question to ask.
        if (closing_) return;
        if (platform::Prompter::instance().question(
                i18n::tr(frmtest::incluir_todo),
                i18n::tr(frmtest::desea_incluir_todos_los_archivos_del_directorio) + kCR +
                    i18n::tr(frmtest::total) + summary) == platform::Answer::Yes)
            _readDirFiles(path);
    } else {
        _theQ_add(taken);
    }
    if (!state_.uploadWorker) _startUpload(true);
}

// Runs one directory search off the main thread. The window stays responsive meanwhile and the
// information line counts the files found in a large tree.
static trelvan::TFileSearch runSearch(TTrvW* w, const QLabel* info, const QString& dir) {
    trelvan::FileSearchRunner runner;
    QEventLoop loop;
    const QString before = info->isVisible() ? info->text() : QString();
    // The count is shown at most every 100 ms: redrawing the line for every report would cost
    // the main thread more than the search itself.
    QElapsedTimer shown;
    QObject::connect(
        &runner, &trelvan::FileSearchRunner::progress, w, [w, &shown](qsizetype found) {
            if (shown.isValid() && shown.elapsed() < 100) return;
            shown.start();
            w->_setLblInfo(QString::number(found) + u' ' + i18n::tr(frmtest::archivos).trimmed());
        });
    QObject::connect(&runner, &trelvan::FileSearchRunner::finished, &loop, &QEventLoop::quit);
    runner.start(trelvan::directorySearch(dir));
    if (runner.isRunning()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    w->_setLblInfo(before);
    return runner.takeResult();
}

QString TTrvW::_preReadDirFiles(const QString& dir) {
    const trelvan::DirSummary s = trelvan::summarize(runSearch(this, ui_.lblInfo, dir));
    return QString::number(s.count) + i18n::tr(frmtest::archivos) + u'[' +
           trelvan::formatSize(s.totalSize) + u']';
}

void TTrvW::_readDirFiles(const QString& dir) {
    QList<trelvan::Tfile> entries =
        trelvan::directoryEntries(runSearch(this, ui_.lblInfo, dir), dir);
    QStringList unreadable, unstorable;
    entries.removeIf([&unreadable, &unstorable](const trelvan::Tfile& t) {
        if (!trelvan::storablePath(t.path)) {
            unstorable << t.path;
            return true;
        }
        if (!unreadableName(t.path)) return false;
        unreadable << t.path;
        return true;
    });
    // Only read from here on: the queue shares the list, and any write would copy it whole.
    const QList<trelvan::Tfile>& files = entries;
    // One insertion for the whole directory.
    const QList<trelvan::Tfile> refused = theQ_->addAll(files);
    QSet<QString> refusedPaths;
    for (const trelvan::Tfile& t : refused) refusedPaths.insert(t.path);
    {
        QStringList added;
        added.reserve(files.size() - refused.size());
        for (const trelvan::Tfile& t : files)
            if (refusedPaths.isEmpty() || !refusedPaths.contains(t.path)) added << t.path;
        storeQueued(added);  // one record write for the whole directory
    }
    queueGrew();
    const auto wasRefused = [&refusedPaths](const trelvan::Tfile& t) {
        return !refusedPaths.isEmpty() && refusedPaths.contains(t.path);
    };
    // The history keeps only its newest kMaxLines lines: only the entries that reach them are
    // formatted (each makes one or two lines).
    qsizetype first = files.size();
    for (qsizetype kept = 0; first > 0 && kept < trelvan::ActivityLog::kMaxLines;) {
        --first;
        kept += wasRefused(files[first]) ? 1 : 2;
    }
    // The history lines in order: each entry's intake line, then its added line unless it was
    // refused. They go straight into the log's one text, with no string of their own.
    struct Line {
        qsizetype entry;
        bool added;
    };
    std::vector<Line> lines;
    lines.reserve(size_t(files.size() - first) * 2);
    for (qsizetype i = first; i < files.size(); ++i) {
        lines.push_back({i, false});
        if (!wasRefused(files[i])) lines.push_back({i, true});
    }
    // The files of a directory often share a size: its text is made once per run of equal sizes.
    const QString added = i18n::tr(frmtest::anadir_a_la_lista);
    const QString intakeLine = QStringLiteral("Añadir Q: ");
    qint64 lastSize = -1;
    QString sizeText;
    log_.writeMany(trelvan::kLogQueue, qsizetype(lines.size()), [&](qsizetype n, QString& text) {
        const trelvan::Tfile& t = files[lines[size_t(n)].entry];
        if (t.size != lastSize) {
            lastSize = t.size;
            sizeText = QStringLiteral(" [") + trelvan::formatSize(t.size) + u']';
        }
        text += lines[size_t(n)].added ? added : intakeLine;
        text += t.path;
        text += sizeText;
    });
    // One message for the whole directory, however many of its files were already queued.
    if (refused.size() == 1) {
        _theQ_add(refused.first());  // the duplicate message of a single file
    } else if (refused.size() > 1) {
        constexpr qsizetype kNamesShown = 5;
        QString text =
            i18n::tr(frmtest::archivos_del_directorio_ya_estan_pendientes).arg(refused.size());
        for (qsizetype i = 0; i < std::min(kNamesShown, refused.size()); ++i)
            text += kCR + u'"' + refused[i].name + u'"';
        if (refused.size() > kNamesShown) text += kCR + QStringLiteral("…");
        platform::Prompter::instance().message(i18n::tr(frmtest::atencion_archivos_duplicados),
                                               text, platform::Icon::Warning);
    }
    const qsizetype rows = theQ_->count();
    if (rows > 1 || (rows == 1 && !connected_)) _resizeWin(true);
    reportUnreadableNames(this, unreadable);
    refuseUnstorable(unstorable);
}
