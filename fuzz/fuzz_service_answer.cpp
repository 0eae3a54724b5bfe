// Service answers: any body parses into an answer object (or the parse-error object), and the
// command codes and command classification never fail on it.
#include <QJsonArray>

#include "fuzz/fuzz_support.h"
#include "trelvan/core/service_answer.h"

using namespace trelvan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ServiceAnswer answer = ServiceAnswer::parse(fuzz::input(data, size));
    if (answer.isParseError()) {
        FUZZ_CHECK(answer.e() == u"1");
        // A body that could not be parsed is a failure even under HTTP status 200.
        FUZZ_CHECK(!answer.succeeded(200));
    }
    FUZZ_CHECK(!answer.succeeded(500));
    const QJsonObject& object = answer.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        (void)answer.text(it.key());
        const qsizetype n = it.value().isArray() ? it.value().toArray().size() : 1;
        // The index runs from one below the first element to one past the last: an array of two is
        // asked for -1, 0, 1 and 2, any other value for -1, 0 and 1.
        for (qsizetype i = -1; i <= n; ++i) (void)answer.elementText(it.key(), i);
    }
    for (const QStringView start : {kStartLoginCode, kStartDeviceCode, QStringView(u"0099")}) {
        const CommandCodes codes = extractCommandCodes(start, answer);
        if (start == u"0099")
            FUZZ_CHECK(codes.folderListCode.isEmpty() && codes.connectCode.isEmpty() &&
                       codes.pingCode.isEmpty() && codes.webSessionCode.isEmpty());
        // The start codes keep their own kind even when the answer hands out the same text as one
        // of its codes.
        FUZZ_CHECK(classifyCommand(kStartLoginCode, codes) == CommandKind::StartLogin);
        FUZZ_CHECK(classifyCommand(kStartDeviceCode, codes) == CommandKind::StartDevice);
        for (const QString& code : {codes.folderListCode, codes.connectCode, codes.webSessionCode,
                                    codes.pingCode, answer.m()}) {
            const CommandKind kind = classifyCommand(code, codes);
            // Empty codes are left out because a code absent from the answer identifies no
            // command, and start codes because they were checked above. The answer's own m is
            // arbitrary text: unless it equals an extracted code, it only has to be classified
            // without failing.
            if (!code.isEmpty() && code != kStartLoginCode && code != kStartDeviceCode &&
                (code == codes.folderListCode || code == codes.connectCode ||
                 code == codes.webSessionCode || code == codes.pingCode))
                FUZZ_CHECK(kind != CommandKind::Unknown);
        }
    }
    return 0;
}
