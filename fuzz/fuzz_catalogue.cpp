// .po catalogues: any file merges or is refused without harm; a refused merge changes nothing.
#include <QFile>

#include "fuzz/fuzz_support.h"
#include "i18n/catalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = fuzz::scratchDir() + QStringLiteral("/fuzz.po");
    {
        // The file closes at the end of this block, which flushes the bytes before the catalogue
        // opens the same path.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        file.write(fuzz::input(data, size));
    }
    i18n::Catalogue catalogue;
    const bool merged = catalogue.merge(path);
    if (!merged) FUZZ_CHECK(catalogue.size() == 0);
    i18n::Catalogue prefixed;
    prefixed.merge(path, QStringLiteral("frm"));
    FUZZ_CHECK(prefixed.size() <= catalogue.size());
    const QStringList keys = i18n::catalogueKeys(path);
    // Duplicates, fuzzy and untranslated entries each add a key here, while merge skips or
    // collapses them, so this list is never the shorter one.
    FUZZ_CHECK(keys.size() >= catalogue.size());
    return 0;
}
