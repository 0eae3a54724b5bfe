#pragma once
// Whole percentage of a download, 0..100, for any 64-bit size (never negative or wrapped).

#include <QtGlobal>

namespace vlx {

inline int percentOf(qint64 received, qint64 total) {
    if (total <= 0 || received <= 0) return 0;
    if (received >= total) return 100;
    return int((static_cast<__int128>(received) * 100) / total);
}

// Progress bars count in int: the shift that brings a 64-bit total into range.
inline int progressShift(qint64 total) {
    int shift = 0;
    while ((total >> shift) > qint64(0x7fffffff)) ++shift;
    return shift;
}

}  // namespace vlx
