// The folder menu and the default upload folder.

#include "trelvan/main_window.h"

#include "i18n/catalogue.h"
#include "trelvan/controls/trv_progress.h"
#include "trelvan/controls/vl_btn.h"
#include "trelvan/main_texts.h"
#include "trelvan/resources.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTimer>


void TTrvW::_processFolders() {
    // clear() leaves the submenus alive (each owns its own menu action): without this every
    // refresh of the folder list would keep the whole previous tree of menus.
    for (QAction* a : popFolders->actions())
        if (QMenu* sub = a->menu()) sub->deleteLater();
    popFolders->clear();
    selectedFolderItem = nullptr;
    trelvan::FolderLists lists;
    lists.VL = folderVL;
    lists.TS = folderTS;
    lists.PI = folderPI;
    const trelvan::FolderTree tree =
        trelvan::buildFolderTree(lists, lf, fsel, i18n::tr(frmtest::bandeja_de_entrada));
    for (const QString& line : tree.log) _log(QStringLiteral("E"), line);
    lf = tree.lf;

    // Menus are built iteratively (the tree may be deep).
    struct Pending {
        int entry;
        QMenu* menu;
    };
    std::vector<Pending> stack;
    for (auto it = tree.topLevel.crbegin(); it != tree.topLevel.crend(); ++it)
        stack.push_back({*it, popFolders});
    // Depth-first in menu order: children are pushed in reverse.
    while (!stack.empty()) {
        const Pending p = stack.back();
        stack.pop_back();
        const trelvan::FolderEntry& e = tree.at(p.entry);
        if (e.separator) {
            p.menu->addSeparator();
            continue;
        }
        QAction* action = nullptr;
        if (!e.children.isEmpty()) {
            QMenu* sub = p.menu->addMenu(trelvan::folderIcon(e.imageIndex), e.caption);
            action = sub->menuAction();
            for (auto c = e.children.crbegin(); c != e.children.crend(); ++c) stack.push_back({*c, sub});
            // A submenu's own action does nothing when clicked; its first entry chooses it.
        } else {
            action = p.menu->addAction(trelvan::folderIcon(e.imageIndex), e.caption);
            connect(action, &QAction::triggered, this, [this, action] { mnuFolderClick(action); });
        }
        action->setData(e.id);
        action->setCheckable(true);
        action->setObjectName(e.name);
        action->setChecked(e.checked);
        if (p.entry == tree.selected) selectedFolderItem = action;
    }
}

void TTrvW::mnuFolderClick(QAction* item) {
    const QString hint = i18n::tr(frmtest::subir_archivos_por_defecto_a_la_carpeta) + QStringLiteral("\r\n") +
                         item->text();
    btnOpcs->setToolTip(hint);
    TrvProgress1->setFolderCaption(item->text());
    folderHint->setText(hint);
    folderHint->adjustSize();
    folderHint->move(mapToGlobal(QPoint(width() - 50, height() - 35)));
    folderHint->show();
    folderHintTimer->start(2000);
    if (selectedFolderItem) selectedFolderItem->setChecked(false);
    selectedFolderItem = item;
    item->setChecked(true);
    lf = item->data().toString();
    fsel = lf;
}
