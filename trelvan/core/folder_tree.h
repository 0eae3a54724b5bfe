#pragma once
// The folder menu as data: the folder-list answer ("VL" own folders, "TS" shared folders, "PI"
// shared-folder information) becomes a tree of entries that the main window turns into menu
// items, plus the activity-log lines of category "E" and the new target folder `lf`.
//
// Ids are kept as text: an id that is not a decimal integer still makes its entry, and choosing
// it makes that text the target folder. An entry whose id is already in use under the same
// owner (top level or parent) is left out with a log line instead of making a second item of
// the same name. The tree is stored flat (entries refer to their children by index), so a long
// parent chain costs no recursion here or in its destruction. Parent links can only point to
// entries made earlier, so a cycle in them cannot loop: its members are skipped as
// "parent not found".

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

namespace trelvan {

struct FolderEntry {
    QString caption;      // "-" for a separator
    QString id;           // folder id; empty for a separator
    QString name;         // "aID_" + id; empty for the self entry of a submenu and separators
    QString dw;           // shared folders: "dw" of "PI" for the id (empty when missing)
    int imageIndex = -1;  // 2..5; -1 for separators
    bool checked = false;
    bool separator = false;
    bool shared = false;
    bool selfEntry = false;  // first entry of a submenu, standing for the folder itself
    int parent = -1;         // index of the owning entry; -1 for the top level
    QList<int> children;     // indexes into FolderTree::entries, in menu order
};

struct FolderTree {
    std::vector<FolderEntry> entries;
    QList<int> topLevel;  // indexes of the top-level entries, in menu order
    int selected = -1;    // selectedFolderItem; -1 for none
    QString lf;           // target folder after the build
    QStringList log;      // activity-log texts, category "E"

    const FolderEntry& at(int i) const { return entries[size_t(i)]; }
};

struct FolderLists {
    QJsonArray VL;
    QJsonArray TS;
    QJsonObject PI;
    // Takes the three members of a folder-list answer (missing ones stay empty).
    static FolderLists fromAnswer(const QJsonObject& answer);
};

inline constexpr QStringView kInboxCaption = u"Bandeja de Entrada";

// Builds the own folders, then the shared ones. `lf` and `fsel` are the current target and
// chosen folder ids; inboxCaption is the (translated) caption of the inbox.
FolderTree buildFolderTree(const FolderLists& lists, const QString& lf, const QString& fsel,
                           const QString& inboxCaption = kInboxCaption.toString());

}  // namespace trelvan
