#include "trelvan/controls/format_size.h"

namespace trelvan {

namespace {

// The "#.##" pattern: up to two decimals, trailing zeros (and then the separator) dropped.
QString twoDecimals(double value, const QLocale& locale) {
    QLocale plain(locale);
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = plain.toString(value, 'f', 2);
    const QString separator = plain.decimalPoint();
    if (text.contains(separator)) {
        while (text.endsWith(plain.zeroDigit())) text.chop(1);
        if (text.endsWith(separator)) text.chop(separator.size());
    }
    return text;
}

}  // namespace

QString formatSize(qint64 bytes, const QLocale& locale) {
    constexpr qint64 kKB = 1024;
    constexpr qint64 kMB = kKB * 1024;
    constexpr qint64 kGB = kMB * 1024;
    if (bytes == 0) return {};
    const double v = static_cast<double>(bytes);
    if (bytes > kGB) return twoDecimals(v / kGB, locale) + u" GB";
    if (bytes > kMB) return twoDecimals(v / kMB, locale) + u" MB";
    if (bytes > kKB) return twoDecimals(v / kKB, locale) + u" KB";
    return twoDecimals(v, locale) + u" bytes";
}

}  // namespace trelvan
