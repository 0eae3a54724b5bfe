// Update documents through the markup reader: any bytes are read to the end (or until a handler
// stops) without a crash; a handler that answers false is not called again.
#include "autoupdate/markup_reader.h"
#include "fuzz/fuzz_support.h"

using namespace autoupdate;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray document = fuzz::input(data, size);
    (void)declaredEncoding(document);

    int tags = 0;
    qsizetype textBytes = 0;
    readMarkup(
        document,
        [&](const QString& name, const MarkupAttributes& attributes) {
            ++tags;
            (void)attributes.value(QStringLiteral("value"));
            (void)attributes.value(name);
            return true;
        },
        [&](const QString& text) {
            textBytes += text.size();
            return true;
        });

    // Stopping at the first event: nothing reaches the handlers after it.
    int events = 0;
    bool stopped = false;
    readMarkup(
        document,
        [&](const QString&, const MarkupAttributes&) {
            FUZZ_CHECK(!stopped);
            ++events;
            stopped = true;
            return false;
        },
        [&](const QString&) {
            FUZZ_CHECK(!stopped);
            ++events;
            stopped = true;
            return false;
        });
    FUZZ_CHECK(events <= 1);
    return 0;
}
