// The queue file: any bytes decode without failing; what was read is written and read back
// unchanged.
#include "fuzz/fuzz_support.h"
#include "trelvan/core/queue_file.h"

using namespace trelvan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QueueFileRead read = decodeQueueFile(fuzz::input(data, size));
    FUZZ_CHECK(read.status == QueueFileRead::Ok || read.status == QueueFileRead::Damaged);
    FUZZ_CHECK((read.status == QueueFileRead::Damaged) == (read.badLines > 0));

    const QueueFileEncoding encoded = encodeQueueFile(read.paths);
    FUZZ_CHECK(encoded.unwritable.isEmpty());
    const QueueFileRead back = decodeQueueFile(encoded.bytes);
    FUZZ_CHECK(back.status == QueueFileRead::Ok);
    // A first path that begins with U+FEFF cannot be told from a byte-order mark, which the
    // reader tolerates; every other path comes back as it was.
    if (!read.paths.isEmpty() && read.paths.first().startsWith(QChar(0xFEFF))) return 0;
    FUZZ_CHECK(back.paths == read.paths);
    return 0;
}
