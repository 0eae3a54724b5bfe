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

using i18n::tr;

void TTrvW::_theQ_add(const trelvan::Tfile& entry) {
    if (!theQ_->add(entry)) {
        platform::Prompt p;
        p.caption = tr(frmtest::atencion_archivo_duplicado);
        p.text = tr(frmtest::el_archivo) + QStringLiteral(": \"") + entry.name + QStringLiteral("\" ") +
                 tr(frmtest::ya_esta_pendiente_de_ser_subido);
        p.icon = platform::Icon::Warning;
        platform::Prompter::instance().ask(p);
        return;
    }
    _log(QStringLiteral("Q"), tr(frmtest::anadir_a_la_lista) + entry.path + QStringLiteral(" [") +
                                  formatSize(entry.size) + u']');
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

QString TTrvW::queueFilePath() const {
    return configDir_ + QString::fromUtf16(trelvan::kQueueFileName);
}

void TTrvW::_saveQ() {
    trelvan::writeQueueFile(queueFilePath(), theQ_->theQPaths());
}

// The queue file is written whenever the queue changes, so a crash or a kill loses nothing.
// Until the restore question of this run has been asked, the file still holds the previous
// run's queue and is left alone.
void TTrvW::saveQueueNow() {
    if (queueRestored && !closing_) _saveQ();
}

void TTrvW::_readQ() {
    queueRestored = true;
    if (!QFileInfo::exists(queueFilePath())) return;
    const QStringList lines = trelvan::readQueueFile(queueFilePath());
    if (lines.isEmpty()) return;
    const QString text = tr(frmtest::la_ultima_vez_que_se_cerro_trelvan_quedaron) +
                         QString::number(lines.size()) + tr(frmtest::archivos_pendientes) +
                         QStringLiteral("\r\n") + tr(frmtest::desea_anadirlos_ahora_y_continuar_subiendo);
    if (platform::Prompter::instance().question(tr(frmtest::archivos_pendientes2), text) !=
        platform::Answer::Yes)
        return;
    _restoreApp();
    for (const QString& line : lines) _uploadDraggedFile(line);
}
