// The upload queue and its file.

#include <QFileInfo>
#include <QListView>
#include <QScrollBar>

#include "i18n/catalogue.h"
#include "platform/prompter.h"
#include "trelvan/controls/format_size.h"
#include "trelvan/core/queue_file.h"
#include "trelvan/main_texts.h"
#include "trelvan/main_window.h"

void TTrvW::_theQ_add(const trelvan::Tfile& entry) {
    if (!theQ_->add(entry)) {
        platform::Prompter::instance().message(
            i18n::tr(frmtest::atencion_archivo_duplicado),
            i18n::tr(frmtest::el_archivo) + QStringLiteral(": \"") + entry.name +
                QStringLiteral("\" ") + i18n::tr(frmtest::ya_esta_pendiente_de_ser_subido),
            platform::Icon::Warning);
        return;
    }
    _log(trelvan::kLogQueue, i18n::tr(frmtest::anadir_a_la_lista) + entry.path +
                                 QStringLiteral(" [") + trelvan::formatSize(entry.size) + u']');
    queueGrew();
    const qsizetype rows = theQ_->count();
    if (rows > 1 || (rows == 1 && !connected_)) _resizeWin(true);
}

void TTrvW::_theQ_delete(int row) {
    Q_UNUSED(row);  // every caller removes the head
    if (theQ_->isEmpty()) return;
    theQ_->removeHead();
    if (theQ_->isEmpty() && state_.queueExpanded) _resizeWin(false);
}

void TTrvW::_theQ_deleteAll() {
    if (theQ_->isEmpty()) return;
    theQ_->clear();
    if (state_.queueExpanded) _resizeWin(false);
}

QString TTrvW::queueFilePath() const { return trelvan::queueFilePath(configDir_); }

void TTrvW::logFileNotSaved(const QString& fileName, const QString& reason) {
    _log(trelvan::kLogError,
         i18n::tr(frmtest::no_se_pudo_guardar_el_archivo).arg(fileName, reason));
}

void TTrvW::_saveQ() {
    if (queueSaver_) {
        queueSaver_->saveNow();
        return;
    }
    // The restore question has not been asked yet: the file still holds the previous run's
    // queue, which stays; the handed-over paths that wait for the connection are added to it.
    const QString file = queueFilePath();
    const trelvan::QueueFileRead previous = trelvan::readQueueFile(file);
    const QStringList kept = trelvan::mergeQueuePaths(previous.paths, {});
    const QStringList lines = trelvan::mergeQueuePaths(
        kept, trelvan::mergeQueuePaths(theQ_->theQPaths(), state_.pendingArgs));
    if (previous.status != trelvan::QueueFileRead::Missing && lines.size() == kept.size()) return;
    const trelvan::QueueFileWrite written = trelvan::writeQueueFile(file, lines);
    if (!written.ok) logFileNotSaved(file, written.error);
    for (const QString& path : written.unwritable)
        _log(trelvan::kLogError, i18n::tr(frmtest::ruta_con_salto_de_linea_no_guardada).arg(path));
}

void TTrvW::_readQ() {
    state_.queueRestored = true;
    const trelvan::QueueFileRead read = trelvan::readQueueFile(queueFilePath());
    // From now on the queue file follows every change of the queue, so a crash or a kill loses
    // nothing. Until the restore question has been answered it keeps the previous run's lines
    // (what is queued meanwhile is added to them); after a Yes it keeps every restored line
    // until all of them have been handed to the intake; after a No it is left as it is until
    // the queue next changes or the program closes.
    queueFileBase_ = read.paths;
    queueSaver_ = std::make_unique<trelvan::QueueFileSaver>(theQ_.get(), queueFilePath());
    queueSaver_->setDelay(0);  // written as soon as the current event is handled
    queueSaver_->setKeptLines([this] { return queueFileBase_; });
    queueSaver_->setLaterLines([this] { return state_.pendingArgs; });
    connect(queueSaver_.get(), &trelvan::QueueFileSaver::saveFailed, this, &TTrvW::logFileNotSaved);
    connect(queueSaver_.get(), &trelvan::QueueFileSaver::pathLeftOut, this,
            [this](const QString& path) {
                _log(trelvan::kLogError,
                     i18n::tr(frmtest::ruta_con_salto_de_linea_no_guardada).arg(path));
            });
    if (read.status != trelvan::QueueFileRead::Ok && read.status != trelvan::QueueFileRead::Missing)
        _log(trelvan::kLogError, read.error);
    const QStringList& lines = read.paths;
    if (lines.isEmpty()) {
        queueFileBase_.clear();
        return;
    }
    const QString text = i18n::tr(frmtest::la_ultima_vez_que_se_cerro_trelvan_quedaron) +
                         QString::number(lines.size()) + i18n::tr(frmtest::archivos_pendientes) +
                         trelvan::kCR +
                         i18n::tr(frmtest::desea_anadirlos_ahora_y_continuar_subiendo);
    const platform::Answer answer = platform::Prompter::instance().question(
        i18n::tr(frmtest::archivos_pendientes2), text, platform::Answer::Yes);
    // A close while the question was open has written every line already.
    if (closing_) return;
    if (answer != platform::Answer::Yes) {
        queueFileBase_.clear();
        return;
    }
    _restoreApp();
    for (const QString& line : lines) {
        if (closing_) return;  // the closing sequence has kept the lines not yet queued
        _uploadDraggedFile(line);
    }
    if (closing_) return;
    queueFileBase_.clear();
    queueSaver_->schedule();  // from now on the file is the queue
}
