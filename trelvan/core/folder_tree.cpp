/*
 * Turns the own and shared folder lists into one flat vector of menu entries, in a single forward
 * pass over each list. Own folders go first, and both passes feed the same builder, whose record
 * of ids per owner therefore lets an own folder win over a shared one with the same id at the top
 * level. Each pass keeps its own map from id to entry index, through which later folders find
 * their parent. Target folder and selected entry are settled along the way, and the check mark is
 * set last.
 */
#include "trelvan/core/folder_tree.h"

#include <QHash>
#include <QSet>

#include "trelvan/core/service_answer.h"

namespace trelvan {

namespace {

// Owner value for the top level; entry indexes start at 0, so it never collides with one.
constexpr int kTopLevel = -1;

// Appends entries to the tree it refers to and links each to its owner, so the tree must outlive
// it. Entries are addressed by index, since the vector may move them as it grows.
class Builder {
public:
    Builder(FolderTree& tree, qsizetype folders) : tree_(tree) { names_.reserve(folders); }

    // A folder entry under `owner` (kTopLevel or an entry index); -1 when the owner already
    // holds an entry of that id.
    int addFolder(int owner, const QString& caption, const QString& id, int image, bool shared,
                  const QString& dw = {}) {
        const qsizetype before = names_.size();
        // A set that does not grow already held the key, so one lookup both tests for the
        // duplicate and claims the id. The claim comes before the entry exists.
        names_.insert(OwnerKey{owner, id});
        if (names_.size() == before) return -1;
        FolderEntry entry;
        entry.caption = caption;
        entry.id = id;
        entry.name = u"aID_" + id;
        entry.imageIndex = image;
        entry.shared = shared;
        entry.dw = dw;
        return append(owner, std::move(entry));
    }

    bool ownerHas(int owner, const QString& id) const {
        return names_.contains(OwnerKey{owner, id});
    }

    void addSeparator(int owner) {
        FolderEntry entry;
        entry.caption = QStringLiteral("-");
        entry.separator = true;
        append(owner, std::move(entry));
    }

    // The first child of a folder turns it into a submenu: a copy of itself, then a separator.
    void makeSubmenuIfNeeded(int parent) {
        // Example: when folder 7 gets its first child 9, its children become a copy of 7, a
        // separator, then 9. On the next child the list is no longer empty and nothing is added.
        // The copy gets no name and its id is not recorded for the owner.
        if (!tree_.entries[size_t(parent)].children.isEmpty()) return;
        FolderEntry self;
        const FolderEntry& p = tree_.entries[size_t(parent)];
        self.caption = p.caption;
        self.id = p.id;
        self.imageIndex = p.imageIndex;
        self.shared = p.shared;
        self.dw = p.dw;
        self.selfEntry = true;
        // The fields are copied before this call because appending can reallocate the vector and
        // leave `p` dangling.
        append(parent, std::move(self));
        addSeparator(parent);
    }

    FolderEntry& entry(int i) { return tree_.entries[size_t(i)]; }

private:
    struct OwnerKey {
        int owner;
        QString id;
        friend bool operator==(const OwnerKey& a, const OwnerKey& b) {
            return a.owner == b.owner && a.id == b.id;
        }
        // Must hash just the fields that equality compares, or equal keys could land in different
        // buckets and duplicates would pass.
        friend size_t qHash(const OwnerKey& key, size_t seed = 0) noexcept {
            return qHashMulti(seed, key.owner, key.id);
        }
    };

    int append(int owner, FolderEntry entry) {
        const int index = int(tree_.entries.size());
        entry.parent = owner;
        tree_.entries.push_back(std::move(entry));
        if (owner == kTopLevel) {
            tree_.topLevel.append(index);
        } else {
            // Looked up after the push, when the vector has its final place for this call.
            tree_.entries[size_t(owner)].children.append(index);
        }
        return index;
    }

    FolderTree& tree_;
    QSet<OwnerKey> names_;  // owner and id of every named entry: "aID_" names are unique per owner
};

QString member(const QJsonObject& object, QStringView name) { return jsonText(object.value(name)); }

QString duplicateLine(QStringView kind, const QString& caption, const QString& id) {
    return kind + u" [" + caption + u"] duplicate id: " + id;
}

// Own folders. Returns whether the chosen folder `fsel` is among them.
bool buildOwn(Builder& builder, FolderTree& tree, const QJsonArray& VL, const QString& fsel,
              const QString& inboxCaption) {
    QHash<QString, int> folderIndex;  // id -> entry (first one made)
    folderIndex.reserve(VL.size());
    bool chosenFound = false;
    for (const QJsonValue& value : VL) {
        const QJsonObject folder = value.toObject();
        QString caption = member(folder, u"txt");
        const QString id = member(folder, u"id");
        const QString p = member(folder, u"p");
        const QString t = member(folder, u"t");
        // The inbox becomes the target here, replacing the `lf` passed in, whether or not an entry
        // is made for it below.
        if (t == u"1") {
            caption = inboxCaption;
            tree.lf = id;
        }
        const int image = t == u"4" ? 3 : 2;
        int made = -1;
        if (p == u"0") {
            // A top-level Trash gets no entry and no index, so folders naming it as parent are
            // logged as "parent not found".
            if (caption != u"Trash") {
                made = builder.addFolder(kTopLevel, caption, id, image, false);
                if (made < 0) {
                    tree.log.append(duplicateLine(u"Folder", caption, id));
                } else if (tree.lf == id) {
                    tree.selected = made;
                }
            }
        } else {
            const int parent = folderIndex.value(p, -1);
            if (parent < 0) {
                tree.log.append(u"Folder [" + caption + u"] parent not found: " + p);
            } else if (builder.ownerHas(parent, id)) {
                tree.log.append(duplicateLine(u"Folder", caption, id));
            } else {
                builder.makeSubmenuIfNeeded(parent);
                made = builder.addFolder(parent, caption, id, image, false);
            }
        }
        // An id may occur again under another owner; children listed later still attach to the
        // entry made first.
        if (made >= 0 && !folderIndex.contains(id)) folderIndex.insert(id, made);
        if (!id.isEmpty() && id == fsel) {
            chosenFound = true;
            if (made >= 0) tree.selected = made;
        }
    }
    // Done after the loop, since an inbox listed after the chosen folder would overwrite the
    // target again.
    if (chosenFound) tree.lf = fsel;
    return chosenFound;
}

// Shared folders. The chosen folder is looked for among them too (unless it was an own folder):
// a shared folder the user chose stays the target for as long as it is shared.
void buildShared(Builder& builder, FolderTree& tree, const QJsonArray& TS, const QJsonObject& PI,
                 const QString& fsel, bool chosenFound) {
    // Kept apart from the own folders' map, so a shared folder's parent is looked for among shared
    // entries only.
    QHash<QString, int> sharedIndex;
    if (!TS.isEmpty()) builder.addSeparator(kTopLevel);
    for (const QJsonValue& value : TS) {
        const QJsonObject folder = value.toObject();
        const QString caption = member(folder, u"txt");
        const QString id = member(folder, u"id");
        const QString p = member(folder, u"p");
        const QString dw = member(PI.value(id).toObject(), u"dw");
        int made = -1;
        if (p == u"0") {
            if (caption == u"Trash" || builder.ownerHas(kTopLevel, id)) continue;
            // Image 5 needs a `dw` of exactly "0"; a missing one gives 4, as nested shared folders
            // get regardless of `dw`.
            made = builder.addFolder(kTopLevel, caption, id, dw == u"0" ? 5 : 4, true, dw);
        } else {
            const int parent = sharedIndex.value(p, -1);
            if (parent < 0) {
                tree.log.append(u"SharedFolder [" + caption + u"] parent not found: " + p);
                continue;
            }
            builder.makeSubmenuIfNeeded(parent);
            if (builder.ownerHas(parent, id)) continue;
            made = builder.addFolder(parent, caption, id, 4, true, dw);
        }
        if (made >= 0 && !sharedIndex.contains(id)) sharedIndex.insert(id, made);
        if (!chosenFound && made >= 0 && !id.isEmpty() && id == fsel) {
            chosenFound = true;
            tree.selected = made;
            tree.lf = fsel;
        }
    }
}

}  // namespace

FolderLists FolderLists::fromAnswer(const QJsonObject& answer) {
    // A member of another JSON type also converts to an empty array or object.
    return {answer.value(u"VL").toArray(), answer.value(u"TS").toArray(),
            answer.value(u"PI").toObject()};
}

FolderTree buildFolderTree(const FolderLists& lists, const QString& lf, const QString& fsel,
                           const QString& inboxCaption) {
    FolderTree tree;
    tree.lf = lf;
    // A starting size, not a limit: a first child adds three entries (copy, separator, itself), so
    // long parent chains can exceed it and the vector then grows.
    tree.entries.reserve(size_t(lists.VL.size() + lists.TS.size()) * 2);
    Builder builder(tree, lists.VL.size() + lists.TS.size());
    const bool ownChosen = buildOwn(builder, tree, lists.VL, fsel, inboxCaption);
    buildShared(builder, tree, lists.TS, lists.PI, fsel, ownChosen);
    // One check mark, on the item of the target folder (an inbox met before the chosen folder
    // would otherwise stay checked while uploads go elsewhere).
    if (tree.selected >= 0) tree.entries[size_t(tree.selected)].checked = true;
    return tree;
}

}  // namespace trelvan
