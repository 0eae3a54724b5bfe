#pragma once
// Byte count to the size text shown in the queue, the intake messages and the drop target.
// GUI-free: Qt Core only.

#include <QLocale>
#include <QString>

namespace trelvan {

// Empty for 0; otherwise the value in the largest unit it strictly exceeds ("GB" above 2^30,
// "MB" above 2^20, "KB" above 1024, else "bytes"), with at most two decimals, trailing zeros
// and a bare decimal separator dropped, no thousands separator, and the decimal separator of
// locale (the user's locale unless one is given). Examples ("es"): 1024 -> "1024 bytes",
// 1536 -> "1,5 KB", 1048576 -> "1024 KB", 5 * 2^30 -> "5 GB".
QString formatSize(qint64 bytes, const QLocale& locale = QLocale());

}  // namespace trelvan
