#pragma once
// Shared bits of the fuzz targets: the input as a QByteArray, a property check that aborts
// (libFuzzer then keeps the input as a crash), and a private temporary folder.

#include <QByteArray>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                     \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                         \
        }                                                                                         \
    } while (false)

namespace fuzz {

inline QByteArray input(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// One temporary folder for the whole run, removed at exit.
inline const QString& scratchDir() {
    static QTemporaryDir dir;
    static const QString path = dir.path();
    return path;
}

}  // namespace fuzz
