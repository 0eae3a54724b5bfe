#include "trelvan/core/name_order.h"

#include <QFile>
#include <QLocale>
#include <algorithm>
#include <numeric>

namespace trelvan {

namespace {
// The C locale has no collation of its own (Qt then compares code points, numbers as text): a
// file manager sorts by the common order of the Unicode collation there, which English uses.
QLocale collationLocale() {
    const QLocale user;
    return user.language() == QLocale::C ? QLocale(QLocale::English) : user;
}
}  // namespace

NameOrder::NameOrder() : collator_(collationLocale()) {
    collator_.setNumericMode(true);
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
}

std::vector<size_t> NameOrder::order(const std::vector<QByteArray>& names,
                                     const std::vector<QString>& shownNames) const {
    // One sort key a name, compared many times: cheaper than comparing the texts each time.
    std::vector<QCollatorSortKey> keys;
    keys.reserve(names.size());
    for (const QString& shown : shownNames) keys.push_back(collator_.sortKey(shown));
    std::vector<size_t> positions(names.size());
    std::iota(positions.begin(), positions.end(), size_t(0));
    std::sort(positions.begin(), positions.end(), [&](size_t a, size_t b) {
        const int c = keys[a].compare(keys[b]);
        return c != 0 ? c < 0 : names[a] < names[b];
    });
    return positions;
}

std::vector<size_t> NameOrder::order(const std::vector<QByteArray>& names) const {
    std::vector<QString> shown;
    shown.reserve(names.size());
    for (const QByteArray& name : names) shown.push_back(QFile::decodeName(name));
    return order(names, shown);
}

}  // namespace trelvan
