#include "trelvan/core/name_elision.h"

#include <algorithm>
#include <utility>

namespace trelvan {

namespace {

const QChar kEllipsis(0x2026);

// A cut never splits a pair of UTF-16 surrogates.
qsizetype headCut(const QString& s, qsizetype at) {
    at = std::clamp<qsizetype>(at, 0, s.size());
    if (at > 0 && at < s.size() && s[at - 1].isHighSurrogate()) --at;
    return at;
}
qsizetype tailCut(const QString& s, qsizetype at) {
    at = std::clamp<qsizetype>(at, 0, s.size());
    if (at > 0 && at < s.size() && s[at].isLowSurrogate()) ++at;
    return at;
}

// The word or number around position at: [begin, end).
std::pair<qsizetype, qsizetype> wordAround(const QString& s, qsizetype at) {
    qsizetype begin = std::min(at, s.size());
    while (begin > 0 && s[begin - 1].isLetterOrNumber()) --begin;
    qsizetype end = std::min(at, s.size());
    while (end < s.size() && s[end].isLetterOrNumber()) ++end;
    if (end == std::min(at, s.size()) && end < s.size()) ++end;  // at a space or a sign
    return {begin, end};
}

// The largest k in [0, limit] for which ok(k) holds, ok being monotone (true up to a point);
// -1 when ok(0) fails.
qsizetype largest(qsizetype limit, const std::function<bool(qsizetype)>& ok) {
    if (!ok(0)) return -1;
    qsizetype lo = 0, hi = limit;
    while (lo < hi) {
        const qsizetype mid = lo + (hi - lo + 1) / 2;
        if (ok(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

}  // namespace

qsizetype distinctStart(const QString& name, const QStringList& neighbours) {
    qsizetype best = 0;
    for (const QString& other : neighbours) {
        if (other == name) continue;
        qsizetype i = 0;
        while (i < name.size() && i < other.size() && name[i] == other[i]) ++i;
        best = std::max(best, i);
    }
    return std::min(best, name.size());
}

QString elideName(const QString& name, qsizetype distinct,
                  const std::function<bool(const QString&)>& fits) {
    if (fits(name)) return name;
    const qsizetype n = name.size();
    // Plain names, not a structured binding: the lambdas below capture them.
    const auto around = wordAround(name, distinct);
    const qsizetype wordBegin = around.first;
    const qsizetype wordEnd = around.second;
    const auto twoPieces = [&](qsizetype head, qsizetype tail) -> QString {
        return name.left(headCut(name, head)) + kEllipsis + name.mid(tailCut(name, n - tail));
    };
    // start … end, with the distinct word inside the nearer of the two pieces; the pieces as
    // equal as the word allows, and something always left out between them.
    const bool inHead = wordBegin < n - wordEnd;
    using Shape = std::function<std::pair<qsizetype, qsizetype>(qsizetype k)>;
    const Shape headShape = [&](qsizetype k) {
        const qsizetype head = std::max(wordEnd, k);
        return std::pair{head, std::min(k, n - head - 1)};
    };
    const Shape tailShape = [&](qsizetype k) {
        const qsizetype tail = std::max(n - wordBegin, k);
        return std::pair{std::min(k, n - tail - 1), tail};
    };
    for (const Shape& shape : {inHead ? headShape : tailShape, inHead ? tailShape : headShape}) {
        const qsizetype k = largest(n, [&](qsizetype k) {
            const auto [head, tail] = shape(k);
            return head >= 0 && tail >= 0 && head + tail < n && fits(twoPieces(head, tail));
        });
        if (k >= 0) return twoPieces(shape(k).first, shape(k).second);
    }
    // The distinct word lies too far in: start … word … end.
    const QString word = name.mid(wordBegin, wordEnd - wordBegin);
    const auto three = [&](qsizetype k) -> QString {
        return name.left(headCut(name, std::min(k, wordBegin))) + kEllipsis + word + kEllipsis +
               name.mid(tailCut(name, std::max(n - k, wordEnd)));
    };
    if (wordBegin > 0 && wordEnd < n) {
        const qsizetype k3 = largest(n, [&](qsizetype k) { return fits(three(k)); });
        if (k3 >= 0) return three(k3);
    }
    // Not even that: plain halves.
    const qsizetype k2 = largest(n / 2, [&](qsizetype k) { return fits(twoPieces(k, k)); });
    return k2 >= 0 ? twoPieces(k2, k2) : QString(kEllipsis);
}

}  // namespace trelvan
