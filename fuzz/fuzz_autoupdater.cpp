// The update engine's reading of the version-information and change-log documents (the parsing
// halves of the update check, without HTTP). The same bytes serve as both documents, so a seed
// holding <stable value="N"> and <build version="N"> reaches the change-log paths.
#include "autoupdate/autoupdater.h"
#include "autoupdate/update_error.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // First byte: the running version, near the versions the seeds list.
    const int current = 100 + int(data[0]);
    const QByteArray document = fuzz::input(data + 1, size - 1);

    TAutoUpdater updater(current, QString(), QString());
    updater.readVersionInfoDocument(document);
    FUZZ_CHECK(updater.newestVersion() >= 0 || !updater.newestVersionText().isEmpty());
    try {
        updater.readChangeLogDocument(document);
    } catch (const autoupdate::UpdateError&) {
        return 0;  // the change log does not list the newest version: a clear error
    }
    FUZZ_CHECK(updater.listedBuild() == updater.newestVersion());
    // Read already for this version: no second fetch, the text comes from memory.
    (void)updater.changeText();
    const QString name = updater.installerFileName();
    FUZZ_CHECK(!name.isEmpty());
    FUZZ_CHECK(!name.contains(u'/') && !name.contains(u'\\') && !name.contains(QChar(0)));
    FUZZ_CHECK(name != u"." && name != u"..");
    return 0;
}
