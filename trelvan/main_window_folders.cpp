// The folder menu and the default upload folder.

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTimer>

#include "i18n/catalogue.h"
#include "platform/desktop.h"
#include "trelvan/controls/trv_progress.h"
#include "trelvan/controls/vl_btn.h"
#include "trelvan/main_texts.h"
#include "trelvan/main_window.h"
#include "trelvan/resources.h"

namespace {
// The folder-tree entry a menu item stands for.
constexpr char kEntryProperty[] = "folderEntry";
}  // namespace

void TTrvW::_processFolders() {
    // clear() leaves the submenus alive (each owns its own menu action): without this every
    // refresh of the folder list would keep the whole previous tree of menus.
    for (QAction* a : ui_.popFolders->actions())
        if (QMenu* sub = a->menu()) sub->deleteLater();
    ui_.popFolders->clear();
    state_.selectedFolderItem = nullptr;
    trelvan::FolderLists lists;
    lists.VL = state_.folderVL;
    lists.TS = state_.folderTS;
    lists.PI = state_.folderPI;
    auto tree = std::make_shared<const trelvan::FolderTree>(trelvan::buildFolderTree(
        lists, state_.lf, state_.fsel, i18n::tr(frmtest::bandeja_de_entrada)));
    for (const QString& line : tree->log) _log(trelvan::kLogError, line);
    state_.lf = tree->lf;
    state_.folderTree = tree;

    fillFolderMenu(ui_.popFolders, -1);
    // The submenus that lead to the chosen folder are filled now, so its item exists (its
    // caption is shown on the drop target and in messages) and carries the check mark.
    QList<int> chain;
    for (int i = tree->selected; i >= 0; i = tree->at(i).parent) chain.prepend(i);
    QMenu* menu = ui_.popFolders;
    for (qsizetype level = 0; level + 1 < chain.size() && menu; ++level) {
        QMenu* next = nullptr;
        for (QAction* a : menu->actions())
            if (a->menu() && a->property(kEntryProperty).toInt() == chain[level]) next = a->menu();
        if (next) fillFolderMenu(next, chain[level]);
        menu = next;
    }
}

void TTrvW::fillFolderMenu(QMenu* menu, int owner) {
    const trelvan::FolderTree& tree = *state_.folderTree;
    const QList<int>& entries = owner < 0 ? tree.topLevel : tree.at(owner).children;
    for (int entry : entries) addFolderItem(menu, entry);
}

QAction* TTrvW::addFolderItem(QMenu* menu, int entry) {
    const trelvan::FolderEntry& e = state_.folderTree->at(entry);
    if (e.separator) return menu->addSeparator();
    QAction* action = nullptr;
    if (!e.children.isEmpty()) {
        QMenu* sub = menu->addMenu(trelvan::folderIcon(e.imageIndex), e.caption);
        action = sub->menuAction();
        // A submenu's own action does nothing when clicked; its first entry chooses it.
        const std::weak_ptr<const trelvan::FolderTree> from = state_.folderTree;
        connect(
            sub, &QMenu::aboutToShow, this,
            [this, sub, entry, from] {
                // A menu of a replaced list is on its way out: nothing to fill.
                if (from.lock() == state_.folderTree && sub->actions().isEmpty())
                    fillFolderMenu(sub, entry);
            },
            Qt::SingleShotConnection);
    } else {
        action = menu->addAction(trelvan::folderIcon(e.imageIndex), e.caption);
        connect(action, &QAction::triggered, this, [this, action] { mnuFolderClick(action); });
    }
    action->setData(e.id);
    action->setCheckable(true);
    action->setObjectName(e.name);
    action->setProperty(kEntryProperty, entry);
    // The check mark follows the choice made since the list arrived, not the list's own.
    const bool selected = entry == selectedFolderEntry();
    action->setChecked(selected);
    if (selected) state_.selectedFolderItem = action;
    return action;
}

int TTrvW::selectedFolderEntry() const {
    if (state_.selectedFolderItem) {
        bool made = false;  // an item of this menu (any other has no entry)
        const int entry = state_.selectedFolderItem->property(kEntryProperty).toInt(&made);
        return made ? entry : -1;
    }
    return state_.folderTree ? state_.folderTree->selected : -1;
}

// The folders from the top of the menu down to the item's folder, "Proyectos / 2026 / Marzo";
// a submenu's first entry (the folder itself) does not repeat its folder. The item's own caption
// when it is no item of the current menu.
QString TTrvW::folderPath(const QAction* item) const {
    if (!item) return {};
    bool made = false;
    const int entry = item->property(kEntryProperty).toInt(&made);
    if (!made || !state_.folderTree || entry < 0 ||
        size_t(entry) >= state_.folderTree->entries.size())
        return item->text();
    QStringList parts;
    QString lastId;
    for (int i = entry; i >= 0; i = state_.folderTree->at(i).parent) {
        const trelvan::FolderEntry& e = state_.folderTree->at(i);
        if (!parts.isEmpty() && e.id == lastId) continue;
        parts.prepend(e.caption);
        lastId = e.id;
    }
    return parts.join(QStringLiteral(" / "));
}

void TTrvW::mnuFolderClick(QAction* item) {
    const QString path = folderPath(item);
    const QString hint =
        i18n::tr(frmtest::subir_archivos_por_defecto_a_la_carpeta) + trelvan::kCR + path;
    ui_.btnOpcs->setToolTip(platform::plainToolTip(hint));
    ui_.TrvProgress1->setFolderCaption(path);
    ui_.folderHint->setText(hint);
    ui_.folderHint->adjustSize();
    ui_.folderHint->move(mapToGlobal(QPoint(width() - 50, height() - 35)));
    ui_.folderHint->show();
    ui_.folderHintTimer->start(2000);
    if (state_.selectedFolderItem) state_.selectedFolderItem->setChecked(false);
    state_.selectedFolderItem = item;
    item->setChecked(true);
    state_.lf = item->data().toString();
    state_.fsel = state_.lf;
    // Kept at once: files restored after a crash go where the user last chose.
    _savePrefs();
}
