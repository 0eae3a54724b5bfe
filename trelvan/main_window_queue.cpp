// The upload queue and its file.

#include <QFileInfo>
#include <QListView>
#include <QScrollBar>
#include <QTimer>

#include "i18n/catalogue.h"
#include "platform/prompter.h"
#include "trelvan/controls/format_size.h"
#include "trelvan/core/queue_file.h"
#include "trelvan/core/queue_store.h"
#include "trelvan/main_texts.h"
#include "trelvan/main_window.h"

using trelvan::kCR;

void TTrvW::_theQ_add(const trelvan::Tfile& entry) {
    if (!theQ_->add(entry)) {
        platform::Prompter::instance().message(
            i18n::tr(frmtest::atencion_archivo_duplicado),
            i18n::tr(frmtest::el_archivo) + QStringLiteral(": \"") + entry.name +
                QStringLiteral("\" ") + i18n::tr(frmtest::ya_esta_pendiente_de_ser_subido),
            platform::Icon::Warning);
        return;
    }
    storeQueued({entry.path});
    _log(trelvan::kLogQueue, i18n::tr(frmtest::anadir_a_la_lista) + entry.path +
                                 QStringLiteral(" [") + trelvan::formatSize(entry.size) + u']');
    queueGrew();
    const qsizetype rows = theQ_->count();
    if (rows > 1 || (rows == 1 && !connected_)) _resizeWin(true);
}

void TTrvW::_theQ_delete(int row) {
    Q_UNUSED(row);  // every caller removes the head
    if (theQ_->isEmpty()) return;
    const QString path = theQ_->head().path;
    theQ_->removeHead();
    // The file is done with (stored, cancelled or given up): recorded at once, so that no crash
    // sends it again.
    storeFinished({path});
    if (theQ_->isEmpty() && state_.queueExpanded) _resizeWin(false);
}

void TTrvW::_theQ_deleteAll() {
    if (theQ_->isEmpty()) return;
    const QStringList paths = theQ_->theQPaths();
    theQ_->clear();
    storeFinished(paths);
    if (state_.queueExpanded) _resizeWin(false);
}

QString TTrvW::queueFilePath() const { return trelvan::queueFilePath(configDir_); }

void TTrvW::logFileNotSaved(const QString& fileName, const QString& reason) {
    _log(trelvan::kLogError,
         i18n::tr(frmtest::no_se_pudo_guardar_el_archivo).arg(fileName, reason));
}

QStringList TTrvW::refuseUnstorable(const QStringList& paths) {
    QStringList kept, refused;
    for (const QString& path : paths) {
        if (path.isEmpty() || trelvan::storablePath(path))
            kept << path;
        else
            refused << path;
    }
    if (refused.isEmpty()) return kept;
    const QString text = i18n::tr(frmtest::nombre_con_salto_de_linea);
    QStringList shown;
    for (const QString& path : std::as_const(refused)) {
        QString visible = path;
        visible.replace(u'\n', QStringLiteral("\\n")).replace(u'\r', QStringLiteral("\\r"));
        shown << visible;
        _log(trelvan::kLogError,
             i18n::tr(frmtest::ruta_con_salto_de_linea_no_guardada).arg(visible));
    }
    platform::Prompter::instance().message(i18n::tr(frmtest::error_archivo),
                                           text + kCR + shown.join(kCR), platform::Icon::Error);
    return kept;
}

void TTrvW::storeQueued(const QStringList& paths) {
    if (queueStore_) queueStoreWritten(queueStore_->add(paths));
}

void TTrvW::storeFinished(const QStringList& paths) {
    if (queueStore_) queueStoreWritten(queueStore_->remove(paths));
}

void TTrvW::queueStoreWritten(const trelvan::QueueStore::Write& written) {
    if (!queueStore_) return;
    const bool wasFailing =
        attentionCause_ == AttentionCause::Queue || queueRetryTimer_->isActive();
    if (written.ok && !queueStore_->failing()) {
        if (wasFailing) {
            queueRetryTimer_->stop();
            if (attentionCause_ == AttentionCause::Queue) noteAttention(AttentionCause::None);
            _log(trelvan::kLogInfo, i18n::tr(frmtest::lista_de_pendientes_guardada_de_nuevo));
        }
        // The journal has grown as long as the list: the queue file is rewritten once the
        // current event has been handled.
        if (queueStore_->compactionDue() && !queueCompactionQueued_) {
            queueCompactionQueued_ = true;
            QTimer::singleShot(0, this, [this] {
                queueCompactionQueued_ = false;
                if (queueStore_ && !closing_) queueStoreWritten(queueStore_->compact());
            });
        }
        return;
    }
    if (written.ok) return;  // still failing, already shown and being retried
    logFileNotSaved(queueStore_->queueFile(), written.error);
    if (wasFailing || closing_) return;
    // Shown once a failure: the box, and the tray until it has been saved again.
    queueRetryTimer_->start();
    noteAttention(AttentionCause::Queue);
    platform::Prompter::instance().message(
        i18n::tr(frmtest::error),
        i18n::tr(frmtest::no_se_pudo_guardar_la_lista_de_pendientes)
                .arg(queueStore_->queueFile(), written.error) +
            kCR + i18n::tr(frmtest::se_reintentara_guardar),
        platform::Icon::Error);
}

void TTrvW::_saveQ() {
    if (!queueStore_) return;
    // The close: the queue file gets the whole list (the journal goes once it is written). A
    // failure names the files that exist nowhere on disk.
    const QStringList unsaved = queueStore_->unsaved();
    const trelvan::QueueStore::Write written = queueStore_->close();
    if (written.ok) return;
    logFileNotSaved(queueStore_->queueFile(), written.error);
    if (unsaved.isEmpty()) return;
    constexpr qsizetype kShown = 20;  // the rest are in the activity log
    QString list = unsaved.mid(0, kShown).join(kCR);
    if (unsaved.size() > kShown) list += kCR + QStringLiteral("...");
    const QString text =
        i18n::tr(frmtest::archivos_no_guardados_al_cerrar).arg(queueStore_->queueFile());
    for (const QString& path : unsaved) _log(trelvan::kLogError, text + u' ' + path);
    platform::Prompter::instance().message(i18n::tr(frmtest::error), text + kCR + list,
                                           platform::Icon::Error);
}

void TTrvW::_readQ() {
    state_.queueRestored = true;
    // The store holds the previous run's lines (read when the window was made), followed by
    // what this run has taken since. The previous run's ones are offered; each restored line
    // stays in the store as a queued file (and leaves it the moment that file is stored), a
    // line the intake refuses leaves it at once.
    const QStringList lines = queueFileBase_;
    if (lines.isEmpty()) return;
    const QString text = i18n::tr(frmtest::la_ultima_vez_que_se_cerro_trelvan_quedaron) +
                         QString::number(lines.size()) + i18n::tr(frmtest::archivos_pendientes) +
                         trelvan::kCR +
                         i18n::tr(frmtest::desea_anadirlos_ahora_y_continuar_subiendo);
    const platform::Answer answer = platform::Prompter::instance().question(
        i18n::tr(frmtest::archivos_pendientes2), text, platform::Answer::Yes);
    // A close while the question was open has kept every line.
    if (closing_) return;
    const auto stillTaken = [this](const QString& path) {
        return theQ_->contains(path) || state_.pendingArgs.contains(path);
    };
    queueFileBase_.clear();
    if (answer != platform::Answer::Yes) {
        QStringList dropped;
        for (const QString& line : lines)
            if (!stillTaken(line)) dropped << line;
        storeFinished(dropped);
        return;
    }
    _restoreApp();
    for (const QString& line : lines) {
        if (closing_) return;  // the lines not yet queued are still in the store
        _uploadDraggedFile(line);
        if (closing_) return;
        if (!stillTaken(line)) storeFinished({line});
    }
}
