#pragma once
// The order in which a file manager lists a folder: by name in the user's language, numbers in
// names compared as numbers ("nota-9" before "nota-10"), letter case and accents only where the
// names are otherwise alike. Names that still compare equal (they differ only in bytes the
// collation ignores, or are not valid UTF-8) keep a fixed order by their bytes, so the order
// never depends on how the file system happens to list a directory.

#include <QByteArray>
#include <QCollator>
#include <QString>
#include <vector>

namespace trelvan {

class NameOrder {
public:
    // The collation of the user's locale (QLocale(); the common Unicode order in the C locale).
    NameOrder();

    // The positions of names (native, as the directory listing gives them; shownNames[i] is
    // names[i] as the user reads it) in listing order.
    std::vector<size_t> order(const std::vector<QByteArray>& names,
                              const std::vector<QString>& shownNames) const;
    // The same for names that are only native.
    std::vector<size_t> order(const std::vector<QByteArray>& names) const;

private:
    QCollator collator_;
};

}  // namespace trelvan
