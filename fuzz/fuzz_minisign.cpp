// minisign public keys and signature files. The input is a public key, a line "%%", then a
// signature file; without the separator the whole input is tried as both. The signed file is
// fixed (kSignedText), so seeds made with the minisign tool for it reach the verification.
#include <QFile>

#include "autoupdate/minisign_verifier.h"
#include "fuzz/fuzz_support.h"

namespace {
constexpr char kSignedText[] = "velmora fuzz\n";

QString signedFile() {
    static const QString path = [] {
        const QString p = fuzz::scratchDir() + QStringLiteral("/signed.txt");
        QFile file(p);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(kSignedText);
        return p;
    }();
    return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzz::input(data, size);
    QByteArray key = bytes;
    QByteArray signature = bytes;
    const qsizetype cut = bytes.indexOf("\n%%\n");
    if (cut >= 0) {
        key = bytes.left(cut);
        signature = bytes.mid(cut + 4);
    }
    const autoupdate::MinisignVerifier verifier(key);
    if (verifier.keyValid()) FUZZ_CHECK(verifier.keyId().size() == 8);
    QString reason;
    const bool good = verifier.verifyFile(signedFile(), signature, &reason);
    FUZZ_CHECK(good == reason.isEmpty());
    if (!verifier.keyValid()) FUZZ_CHECK(!good);
    return 0;
}
