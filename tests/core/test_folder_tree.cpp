// Folder tree built from the folder-list answer.
#include <QJsonDocument>
#include <QtTest>

#include "trelvan/core/folder_tree.h"

using namespace trelvan;

namespace {

// Compact picture of a tree: caption#id/image, '*' checked, '@' selected, '=' self entry of a
// submenu, '-' separator, children in braces.
QString render(const FolderTree& tree, const QList<int>& level) {
    QStringList parts;
    for (int i : level) {
        // Levels and children hold positions in the tree, not folder ids, so entries are looked up
        // with at() and compared with `selected` by position.
        const FolderEntry& e = tree.at(i);
        // A separator is drawn as a bare dash; its other fields stay out of the picture, so a row
        // cannot pin them down.
        if (e.separator) {
            parts << "-";
            continue;
        }
        // The check mark is written before the selection mark, so an entry with both ends in "*@",
        // as in "Docs#2/2*@".
        QString s = (e.selfEntry ? "=" : "") + e.caption + "#" + e.id + "/" +
                    QString::number(e.imageIndex) + (e.checked ? "*" : "") +
                    (i == tree.selected ? "@" : "");
        // A leaf gets no braces, which tells it apart from a submenu. The call nests once per tree
        // level, so this suits small fixtures, not very deep trees.
        if (!e.children.isEmpty()) s += "{" + render(tree, e.children) + "}";
        parts << s;
    }
    return parts.join(",");
}

FolderLists listsFrom(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // A typing error in a fixture ends the program here; otherwise it would yield empty lists and
    // show up as a misleading tree mismatch.
    if (error.error != QJsonParseError::NoError) qFatal("bad fixture: %s", json.constData());
    return FolderLists::fromAnswer(doc.object());
}

}  // namespace

// The table-driven test compares the picture, target and log for small answers. The other two
// tests cover what the picture leaves out (name, parent, shared, dw) and a very deep chain.
class TestFolderTree : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void build_data() {
        // Column types must match what the rows stream in: a plain string literal becomes a
        // QString, so a fixture made of one literal has to be wrapped in QByteArray, while one
        // joined with `inbox` already is one.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("lf");
        QTest::addColumn<QString>("fsel");
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QString>("newLf");
        QTest::addColumn<QStringList>("log");

        const QByteArray inbox = R"({"id":"1","p":"0","txt":"Inbox","t":"1"})";
        // With no chosen folder the target goes to the inbox, even though the incoming target "2"
        // is still in the list. The inbox also gets its own caption in place of "Inbox".
        QTest::newRow("inbox at the top level")
            << R"({"VL":[)" + inbox +
                   R"(,{"id":"2","p":"0","txt":"Docs","t":"0"}],"TS":[],"PI":{}})"
            << "2"
            << ""
            << "Bandeja de Entrada#1/2*@,Docs#2/2"
            << "1" << QStringList();
        // Folders called Trash vanish from both lists without a log line. The dash divides own
        // folders from shared ones.
        QTest::newRow("Trash own and shared")
            << R"({"VL":[)" + inbox + R"(,{"id":"3","p":"0","txt":"Trash"}],
                  "TS":[{"id":"7","p":"0","txt":"Trash"},{"id":"8","p":"0","txt":"Team"}],
                  "PI":{"8":{"dw":"0"}}})"
            << ""
            << ""
            << "Bandeja de Entrada#1/2*@,-,Team#8/5"
            << "1" << QStringList();
        // Once A gets a child it opens with an entry for itself and a dash, so that A can still be
        // picked. The same happens to C one level down, and B's "t" of 4 gives image 3.
        QTest::newRow("first subfolder makes a submenu")
            << R"({"VL":[)" + inbox +
                   R"(,{"id":"2","p":"0","txt":"A"},{"id":"3","p":"2","txt":"B","t":"4"},
                  {"id":"4","p":"2","txt":"C"},{"id":"5","p":"4","txt":"D"}],"TS":[],"PI":{}})"
            << ""
            << ""
            << "Bandeja de Entrada#1/2*@,A#2/2{=A#2/2,-,B#3/3,C#4/2{=C#4/2,-,D#5/2}}"
            << "1" << QStringList();
        // A parent must come before its child. Kid is refused because 6 is not there yet, then
        // Grandkid because Kid was refused. The dash stays although the one shared folder was
        // dropped.
        QTest::newRow("child before parent skips its subtree")
            << R"({"VL":[)" + inbox +
                   R"(,{"id":"5","p":"6","txt":"Kid"},{"id":"6","p":"0","txt":"Parent"},
                  {"id":"7","p":"5","txt":"Grandkid"}],
                  "TS":[{"id":"9","p":"8","txt":"Orphan"}],"PI":{}})"
            << ""
            << ""
            << "Bandeja de Entrada#1/2*@,Parent#6/2,-"
            << "1"
            << QStringList({"Folder [Kid] parent not found: 6",
                            "Folder [Grandkid] parent not found: 5",
                            "SharedFolder [Orphan] parent not found: 8"});
        // Shared duplicates are dropped silently, unlike own ones, which are logged. S1 has image
        // 4 despite its own dw of 0.
        QTest::newRow("shared duplicate of an own folder shown once")
            << R"({"VL":[)" + inbox + R"(,{"id":"2","p":"0","txt":"A"}],
                  "TS":[{"id":"2","p":"0","txt":"A shared"},{"id":"9","p":"0","txt":"S"},
                        {"id":"10","p":"9","txt":"S1"},{"id":"10","p":"9","txt":"S1 again"}],
                  "PI":{"9":{"dw":"1"},"10":{"dw":"0"}}})"
            << ""
            << ""
            << "Bandeja de Entrada#1/2*@,A#2/2,-,S#9/4{=S#9/4,-,S1#10/4}"
            << "1" << QStringList();
        // At the top level a dw of 0 gives image 5, as text or as number; another value or no PI
        // entry gives 4. With no inbox and no incoming target, the target stays empty.
        QTest::newRow("dw 0 (text or number) vs other or missing")
            << QByteArray(
                   R"({"VL":[],"TS":[{"id":"11","p":"0","txt":"W"},{"id":"12","p":"0","txt":"X"},
                  {"id":"13","p":"0","txt":"Y"},{"id":"14","p":"0","txt":"Z"}],
                  "PI":{"11":{"dw":"0"},"12":{"dw":0},"13":{"dw":"2"}}})")
            << ""
            << ""
            << "-,W#11/5,X#12/5,Y#13/4,Z#14/4"
            << "" << QStringList();
        // The marks go to B itself, and neither the inbox nor the parent A keeps them.
        QTest::newRow("chosen subfolder found: target and check move there")
            << R"({"VL":[)" + inbox +
                   R"(,{"id":"2","p":"0","txt":"A"},{"id":"3","p":"2","txt":"B"}],
                  "TS":[],"PI":{}})"
            << "1"
            << "3"
            << "Bandeja de Entrada#1/2,A#2/2{=A#2/2,-,B#3/2*@}"
            << "3" << QStringList();
        // The inbox is found although it is second in the list, and it wins over the incoming
        // target "2", which still exists.
        QTest::newRow("chosen folder gone: back to the inbox")
            << R"({"VL":[{"id":"2","p":"0","txt":"A"},)" + inbox + R"(],"TS":[],"PI":{}})"
            << "2"
            << "99"
            << "A#2/2,Bandeja de Entrada#1/2*@"
            << "1" << QStringList();
        // A shared folder the user chose stays the target while it is shared; only a folder
        // that is gone falls back to the inbox.
        const QByteArray shared =
            R"("TS":[{"id":"8","p":"0","txt":"S"},{"id":"9","p":"8","txt":"S1"}],
                  "PI":{"8":{"dw":"1"}}})";
        // The marks sit on the submenu's own entry S, not on the self entry inside it that has the
        // same id.
        QTest::newRow("chosen shared folder found: target and check go there")
            << R"({"VL":[)" + inbox + R"(,{"id":"2","p":"0","txt":"A"}],)" + shared << "1"
            << "8"
            << "Bandeja de Entrada#1/2,A#2/2,-,S#8/4*@{=S#8/4,-,S1#9/4}"
            << "8" << QStringList();
        QTest::newRow("chosen shared subfolder found")
            << R"({"VL":[)" + inbox + "]," + shared << "8"
            << "9"
            << "Bandeja de Entrada#1/2,-,S#8/4{=S#8/4,-,S1#9/4*@}"
            << "9" << QStringList();
        QTest::newRow("chosen shared folder no longer shared: back to the inbox")
            << R"({"VL":[)" + inbox + R"(],"TS":[{"id":"7","p":"0","txt":"Other"}],"PI":{}})"
            << "8"
            << "8"
            << "Bandeja de Entrada#1/2*@,-,Other#7/4"
            << "1" << QStringList();
        // The shared S is dropped as a duplicate of Mine, and S1 is then refused: a shared child
        // is not hung under an own folder that happens to have its parent's id.
        QTest::newRow("chosen id both own and shared: the own folder")
            << R"({"VL":[)" + inbox + R"(,{"id":"8","p":"0","txt":"Mine"}],)" + shared << "1"
            << "8"
            << "Bandeja de Entrada#1/2,Mine#8/2*@,-"
            << "8" << QStringList({"SharedFolder [S1] parent not found: 8"});
        QTest::newRow("shared folder chosen, no inbox in the list: target kept")
            << QByteArray(
                   R"({"VL":[{"id":"2","p":"0","txt":"A"}],"TS":[{"id":"8","p":"0","txt":"S"}],
                  "PI":{}})")
            << "8"
            << "8"
            << "A#2/2,-,S#8/4*@"
            << "8" << QStringList();
        // Since a parent must already be placed, X and Y each fail on the other and Z fails on
        // itself, so no loop can enter the tree.
        QTest::newRow("cycles and self parents")
            << R"({"VL":[)" + inbox +
                   R"(,{"id":"20","p":"21","txt":"X"},{"id":"21","p":"20","txt":"Y"},
                  {"id":"22","p":"22","txt":"Z"}],"TS":[],"PI":{}})"
            << ""
            << ""
            << "Bandeja de Entrada#1/2*@"
            << "1"
            << QStringList({"Folder [X] parent not found: 21", "Folder [Y] parent not found: 20",
                            "Folder [Z] parent not found: 22"});
        // Ids are matched as text, so "abc" works as a parent. A numeric p of 0 still means the
        // top level, and the numeric id 5 becomes "5".
        QTest::newRow("ids that are not decimal integers, numbers as ids")
            << QByteArray(
                   R"({"VL":[{"id":"abc","p":0,"txt":"Odd"},{"id":"x-1","p":"abc","txt":"Kid"},
                  {"id":5,"p":"abc","txt":"Num"}],"TS":[],"PI":{}})")
            << ""
            << "x-1"
            << "Odd#abc/2{=Odd#abc/2,-,Kid#x-1/2*@,Num#5/2}"
            << "x-1" << QStringList();
        // The first folder with an id wins; the second is left out and logged.
        QTest::newRow("same id twice under one owner")
            << R"({"VL":[)" + inbox +
                   R"(,{"id":"2","p":"0","txt":"A"},{"id":"2","p":"0","txt":"A2"}],
                  "TS":[],"PI":{}})"
            << ""
            << ""
            << "Bandeja de Entrada#1/2*@,A#2/2"
            << "1" << QStringList({"Folder [A2] duplicate id: 2"});
        // Elements that are not objects read as folders with empty fields, so they fail the parent
        // check. With neither inbox nor choice, the incoming target "4" is kept.
        QTest::newRow("broken elements make no item")
            << QByteArray(R"({"VL":[7,null,{"txt":"NoIds"}],"PI":{}})") << "4"
            << ""
            << ""
            << "4"
            << QStringList({"Folder [] parent not found: ", "Folder [] parent not found: ",
                            "Folder [NoIds] parent not found: "});
    }
    void build() {
        QFETCH(QByteArray, json);
        QFETCH(QString, lf);
        QFETCH(QString, fsel);
        QFETCH(QString, tree);
        QFETCH(QString, newLf);
        QFETCH(QStringList, log);
        const FolderTree built = buildFolderTree(listsFrom(json), lf, fsel);
        QCOMPARE(render(built, built.topLevel), tree);
        QCOMPARE(built.lf, newLf);
        QCOMPARE(built.log, log);
    }

    void namesAndDw() {
        const FolderTree t = buildFolderTree(
            listsFrom(R"({"VL":[{"id":"2","p":"0","txt":"A"},{"id":"3","p":"2","txt":"B"}],
                          "TS":[{"id":"9","p":"0","txt":"S"}],"PI":{"9":{"dw":"0"}}})"),
            "", "", "Inbox");
        // The top level is A, separator, S (positions 0 to 2), and A's children are self entry,
        // separator, B, hence the indexes used below.
        const FolderEntry& a = t.at(t.topLevel[0]);
        QCOMPARE(a.name, QString("aID_2"));
        QVERIFY(t.at(a.children[0]).name.isEmpty());  // the self entry has no name
        QCOMPARE(t.at(a.children[1]).caption, QString("-"));
        QCOMPARE(t.at(a.children[2]).name, QString("aID_3"));
        // `parent` is a position in the tree like those in topLevel, not the folder id "2".
        QCOMPARE(t.at(a.children[2]).parent, t.topLevel[0]);
        const FolderEntry& s = t.at(t.topLevel[2]);
        QVERIFY(s.shared);
        QCOMPARE(s.dw, QString("0"));
    }

    void longParentChainNeedsNoRecursion() {
        // 100,000 folders, each inside the previous one.
        QJsonArray vl;
        constexpr int n = 100'000;
        // Folder i names i - 1 as its parent, so folder 1 has p "0" and lands at the top level,
        // and each parent precedes its child. That is why the log must stay empty.
        for (int i = 1; i <= n; ++i)
            vl.append(QJsonObject{{"id", QString::number(i)},
                                  {"p", QString::number(i - 1)},
                                  {"txt", QString("f%1").arg(i)}});
        FolderLists lists;
        lists.VL = vl;
        const FolderTree tree = buildFolderTree(lists, "", QString::number(n));
        QVERIFY(tree.log.isEmpty());
        int depth = 0;
        // Walks down in a loop, since render() would nest 100,000 calls. The last child is the one
        // to follow: in a submenu the self entry and the separator come before the real subfolder.
        for (int i = tree.topLevel.first();; i = tree.at(i).children.last()) {
            ++depth;
            if (tree.at(i).children.isEmpty()) {
                // The deepest entry is folder n, the one chosen above, so the selection must have
                // reached the end of the chain.
                QCOMPARE(tree.selected, i);
                break;
            }
        }
        // One step per folder shows that none was lost or attached at the wrong level.
        QCOMPARE(depth, n);
        QCOMPARE(tree.lf, QString::number(n));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestFolderTree)
#include "test_folder_tree.moc"
