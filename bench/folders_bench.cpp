// Folder-tree benchmark: a folder-list answer of 10,000 own folders nested five deep (plus 500
// shared ones); time of building the tree beside the time of parsing the same JSON.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "trelvan/core/folder_tree.h"
#include "trelvan/core/service_answer.h"

using namespace trelvan;

namespace {

QByteArray makeAnswer() {
    QJsonArray vl;
    vl.append(QJsonObject{{"id", "1"}, {"p", "0"}, {"txt", "Inbox"}, {"t", "1"}});
    // Levels of 10, 50, 250, 1250 and 8439 folders; each folder's parent lies one level up.
    const int levels[] = {9, 50, 250, 1250, 8440};
    std::vector<int> previous{1}, current;
    int next = 2;
    for (int level = 0; level < 5; ++level) {
        current.clear();
        for (int i = 0; i < levels[level]; ++i) {
            const int parent = level == 0 ? 0 : previous[size_t(i) % previous.size()];
            vl.append(QJsonObject{{"id", QString::number(next)},
                                  {"p", QString::number(parent)},
                                  {"txt", QString("Folder %1").arg(next)},
                                  {"t", next % 7 == 0 ? "4" : "0"}});
            current.push_back(next++);
        }
        if (level == 0) current.push_back(1);
        previous = current;
    }
    QJsonArray ts;
    QJsonObject pi;
    for (int i = 0; i < 500; ++i, ++next) {
        ts.append(QJsonObject{{"id", QString::number(next)},
                              {"p", i < 50 ? "0" : QString::number(next - 50)},
                              {"txt", QString("Shared %1").arg(next)}});
        pi.insert(QString::number(next), QJsonObject{{"dw", i % 2 ? "0" : "1"}});
    }
    return QJsonDocument(QJsonObject{{"e", "0"}, {"VL", vl}, {"TS", ts}, {"PI", pi}})
        .toJson(QJsonDocument::Compact);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    const QByteArray body = makeAnswer();
    std::vector<double> parse, build;
    size_t entries = 0;
    for (int round = 0; round < 21; ++round) {
        QElapsedTimer t;
        t.start();
        const ServiceAnswer answer = ServiceAnswer::parse(body);
        parse.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        const FolderTree tree =
            buildFolderTree(FolderLists::fromAnswer(answer.object()), "1", "9000");
        build.push_back(t.nsecsElapsed() / 1e6);
        entries = tree.entries.size();
        if (!tree.log.isEmpty()) std::printf("unexpected log: %s\n", qPrintable(tree.log.first()));
    }
    const double p = median(parse), b = median(build);
    std::printf("answer: %lld bytes, 10,000 own + 500 shared folders -> %zu menu entries\n",
                qlonglong(body.size()), entries);
    std::printf("parse JSON (median of 21): %.2f ms\n", p);
    std::printf("build tree (median of 21): %.2f ms (goal < 100 ms)\n", b);
    std::printf("ratio build / parse      : %.2f\n", b / p);
    return b < 100 ? 0 : 1;
}
