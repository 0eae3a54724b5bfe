#pragma once
// The folder-list answer of the folder benchmarks: 10,000 own folders nested five deep plus 500
// shared ones, as the service sends it (compact JSON).
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <vector>

namespace bench {

inline QByteArray makeAnswer() {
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

}  // namespace bench
