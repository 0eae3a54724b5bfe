// The upload queue and its file.

#include "trelvan/main_window.h"

#include "i18n/catalogue.h"
#include "platform/prompter.h"
#include "trelvan/controls/format_size.h"
#include "trelvan/core/queue_file.h"
#include "trelvan/main_texts.h"

#include <QFileInfo>
#include <QListView>
#include <QScrollBar>


void TTrvW::_theQ_add(const trelvan::Tfile& entry) {
    if (!theQ_->add(entry)) {
        platform::Prompt p;
        p.caption = i18n::tr(frmtest::atencion_archivo_duplicado);
        p.text = i18n::tr(frmtest::el_archivo) + QStringLiteral(": \"") + entry.name + QStringLiteral("\" ") +
                 i18n::tr(frmtest::ya_esta_pendiente_de_ser_subido);
        p.icon = platform::Icon::Warning;
        platform::Prompter::instance().ask(p);
        return;
    }
    _log(QStringLiteral("Q"), i18n::tr(frmtest::anadir_a_la_lista) + entry.path + QStringLiteral(" [") +
                                  trelvan::formatSize(entry.size) + u']');
    const qsizetype rows = theQ_->count();
    if (rows > 1 || (rows == 1 && !connected_)) _resizeWin(true);
}

void TTrvW::_theQ_delete(int row) {
    Q_UNUSED(row);  // every caller removes the head
    if (theQ_->isEmpty()) return;
    theQ_->removeHead();
    if (theQ_->isEmpty() && queueExpanded) _resizeWin(false);
}

void TTrvW::_theQ_deleteAll() {
    if (theQ_->isEmpty()) return;
    theQ_->clear();
    if (queueExpanded) _resizeWin(false);
}

QString TTrvW::queueFilePath() const { return trelvan::queueFilePath(configDir_); }

void TTrvW::_saveQ() {
    if (queueSaver_) {
        queueSaver_->saveNow();
        return;
    }
    trelvan::writeQueueFile(queueFilePath(), theQ_->theQPaths());
}

void TTrvW::_readQ() {
    queueRestored = true;
    const trelvan::QueueFileRead read = trelvan::readQueueFile(queueFilePath());
    // From now on the queue file follows every change of the queue, so a crash or a kill loses
    // nothing. Until the restore question has been asked it still holds the previous run's
    // queue and is left alone.
    queueSaver_ = std::make_unique<trelvan::QueueFileSaver>(theQ_.get(), queueFilePath());
    queueSaver_->setDelay(0);  // written as soon as the current event is handled
    connect(queueSaver_.get(), &trelvan::QueueFileSaver::saveProblem, this,
            [this](const QString& message) { _log(QStringLiteral("E"), message); });
    if (read.status != trelvan::QueueFileRead::Ok && read.status != trelvan::QueueFileRead::Missing)
        _log(QStringLiteral("E"), read.error);
    const QStringList& lines = read.paths;
    if (lines.isEmpty()) return;
    const QString text = i18n::tr(frmtest::la_ultima_vez_que_se_cerro_trelvan_quedaron) +
                         QString::number(lines.size()) + i18n::tr(frmtest::archivos_pendientes) +
                         QStringLiteral("\r\n") + i18n::tr(frmtest::desea_anadirlos_ahora_y_continuar_subiendo);
    if (platform::Prompter::instance().question(i18n::tr(frmtest::archivos_pendientes2), text,
                                                platform::Answer::Yes) != platform::Answer::Yes)
        return;
    _restoreApp();
    for (const QString& line : lines) _uploadDraggedFile(line);
}
