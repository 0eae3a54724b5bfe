// Folder-tree benchmark: a folder-list answer of 10,000 own folders nested five deep (plus 500
// shared ones); time of building the tree beside the time of parsing the same JSON.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "folder_answer.h"
#include "trelvan/core/folder_tree.h"
#include "trelvan/core/service_answer.h"

using namespace trelvan;

namespace {

// Sorts a copy, so the caller's samples stay in measured order; v must not be empty. With 21
// samples the result is v[10], a measured value that a few slow rounds hardly move.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    const QByteArray body = bench::makeAnswer();
    std::vector<double> parse, build;
    size_t entries = 0;
    for (int round = 0; round < 21; ++round) {
        QElapsedTimer t;
        t.start();
        const ServiceAnswer answer = ServiceAnswer::parse(body);
        parse.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        // Build time includes picking the lists out of the parsed answer. Both answer and tree
        // live to the end of the round, so freeing them falls outside the timed spans.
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
    // The exit status carries the goal: 0 for a median below 100 ms, otherwise 1.
    return b < 100 ? 0 : 1;
}
