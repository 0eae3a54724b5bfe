#pragma once
// What one worker sends. The numeric values travel in traces and are kept as the system defines
// them (2 is not used).

#include <QtGlobal>

enum TRequestKind : quint8 {
    rkLogin = 0,
    rkUpload = 1,
    rkRegister = 3,
    rkSession1 = 4,
    rkSession2 = 5,
    rkCommand = 6,
};
