/*
 * Judges a downloaded installer by a detached signature and by the text signed along with it. The
 * constructor decodes the public key once; verifyFile then checks the file's signature first and
 * the comment's second. verifyInstallerSignature chains the steps: fetch the signature, verify the
 * file already at path, then hand the comment to checkTrustedComment. That order matters, since
 * the comment's build and file name prove nothing until both signatures hold. A failing step ends
 * the chain and leaves its reason in the optional string.
 */
#include "autoupdate/minisign_verifier.h"

#include <sodium.h>

#include <QFile>
#include <QList>
#include <QRegularExpression>

#include "autoupdate/http_client.h"
#include "autoupdate/update_error.h"

namespace autoupdate {
namespace {

constexpr int kKeyIdBytes = 8;
constexpr int kSigBytes = crypto_sign_BYTES;  // 64

bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Strict standard base64 of exactly `expected` bytes; empty on any deviation.
QByteArray decodeBase64(const QByteArray& text, size_t expected) {
    // One spare byte lets a result one byte too long reach the length test; anything longer makes
    // the decoder itself fail.
    QByteArray out(qsizetype(expected) + 1, '\0');
    size_t len = 0;
    const char* end = nullptr;
    // Given an end pointer, the decoder succeeds even when it stops at a foreign character, so the
    // stop must be compared with the end of the text.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), size_t(out.size()),
                          text.constData(), size_t(text.size()), nullptr, &len, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.constData() + text.size() || len != expected)
        return {};
    out.truncate(qsizetype(len));
    return out;
}

bool fail(QString* reason, const QString& text) {
    if (reason) *reason = text;
    return false;
}

// Reads from the current position, so the file must be freshly opened. digest needs 64 bytes of
// room (crypto_generichash_BYTES_MAX); an empty file gives the hash of no data.
bool hashFile(QFile& file, unsigned char* digest) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    QByteArray chunk(256 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(chunk.data(), chunk.size());
        if (n < 0) return false;
        if (n == 0) break;
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(chunk.constData()),
                                  size_t(n));
    }
    crypto_generichash_final(&state, digest, crypto_generichash_BYTES_MAX);
    return true;
}

}  // namespace

MinisignVerifier::MinisignVerifier(const QByteArray& publicKey) {
    if (!sodiumReady()) return;
    // The key is the last non-empty line (a .pub file carries a comment line first).
    QByteArray line;
    for (const QByteArray& l : publicKey.split('\n'))
        if (!l.trimmed().isEmpty()) line = l.trimmed();
    // 2 + 8 + 32 = 42 bytes, or 56 base64 characters. Any early return leaves valid_ false, which
    // makes verifyFile refuse every file.
    const QByteArray raw = decodeBase64(line, 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES);
    if (raw.isEmpty() || !raw.startsWith("Ed")) return;
    keyId_ = raw.mid(2, kKeyIdBytes);
    key_ = raw.mid(2 + kKeyIdBytes);
    valid_ = true;
}

bool MinisignVerifier::verifyFile(const QString& path, const QByteArray& signatureFile,
                                  QString* reason, QString* trustedComment) const {
    if (!valid_) return fail(reason, QStringLiteral("no valid public key"));
    QList<QByteArray> lines = signatureFile.split('\n');
    // Only a \r at the line end goes: the comment's other bytes are signed and must stay
    // unchanged. A final newline merely adds an empty fifth entry, and lines past the fourth are
    // not looked at.
    for (QByteArray& l : lines)
        if (l.endsWith('\r')) l.chop(1);
    if (lines.size() < 4 || !lines[0].startsWith("untrusted comment: ") ||
        !lines[2].startsWith("trusted comment: "))
        return fail(reason, QStringLiteral("malformed signature file"));
    const QByteArray sig = decodeBase64(lines[1].trimmed(), 2 + kKeyIdBytes + kSigBytes);
    const QByteArray globalSig = decodeBase64(lines[3].trimmed(), kSigBytes);
    if (sig.isEmpty() || globalSig.isEmpty())
        return fail(reason, QStringLiteral("malformed signature"));
    const QByteArray algorithm = sig.left(2);
    if (algorithm != "ED" && algorithm != "Ed")
        return fail(reason, QStringLiteral("unknown signature algorithm"));
    if (sig.mid(2, kKeyIdBytes) != keyId_)
        return fail(reason, QStringLiteral("signed with another key"));
    const auto* signature =
        reinterpret_cast<const unsigned char*>(sig.constData() + 2 + kKeyIdBytes);
    const auto* key = reinterpret_cast<const unsigned char*>(key_.constData());

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return fail(reason, QStringLiteral("file unreadable"));
    bool good = false;
    if (algorithm == "ED") {
        unsigned char digest[crypto_generichash_BYTES_MAX];
        if (!hashFile(file, digest)) return fail(reason, QStringLiteral("file unreadable"));
        good = crypto_sign_verify_detached(signature, digest, sizeof digest, key) == 0;
    } else {
        // Legacy: the signature covers the whole file, mapped rather than copied.
        const qint64 size = file.size();
        // An empty file is not mapped, so null is an error only for a size above zero; the empty
        // message gets a real address with length 0.
        const uchar* data = size > 0 ? file.map(0, size) : nullptr;
        if (size > 0 && !data) return fail(reason, QStringLiteral("file unreadable"));
        static const unsigned char none = 0;
        good = crypto_sign_verify_detached(signature, data ? data : &none,
                                           static_cast<unsigned long long>(size), key) == 0;
    }
    if (!good) return fail(reason, QStringLiteral("signature does not match the file"));

    // Skipping 2 + 8 bytes leaves the 64 signature bytes, and 17 is the length of "trusted
    // comment: ". Signing both together ties the comment to this signature, so one copied from
    // another signature file fails here.
    const QByteArray trusted = sig.mid(2 + kKeyIdBytes) + lines[2].mid(17);
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(globalSig.constData()),
                                    reinterpret_cast<const unsigned char*>(trusted.constData()),
                                    static_cast<unsigned long long>(trusted.size()), key) != 0)
        return fail(reason, QStringLiteral("trusted comment does not match its signature"));
    if (trustedComment) *trustedComment = QString::fromUtf8(lines[2].mid(17));
    return true;
}

InstallerCheck checkTrustedComment(const QString& trustedComment,
                                   const ExpectedInstaller& expected) {
    // At most nine digits keep the number within int (999,999,999), so toInt cannot overflow; a
    // leading zero does not match.
    static const QRegularExpression form(
        QStringLiteral("^velmora build ([1-9][0-9]{0,8}) file (.+)$"));
    const QRegularExpressionMatch match = form.match(trustedComment);
    if (!match.hasMatch()) return InstallerCheck::OtherInstaller;
    const int build = match.captured(1).toInt();
    // Tested before the comparison with expected, so an old build is reported as NotNewer, not
    // OtherInstaller. With 129 installed and 130 expected, a comment naming 120 gives NotNewer,
    // 131 gives OtherInstaller, and 130 with the right file name passes.
    if (build <= expected.installedBuild || expected.build <= expected.installedBuild)
        return InstallerCheck::NotNewer;
    if (build != expected.build || match.captured(2) != expected.fileName)
        return InstallerCheck::OtherInstaller;
    return InstallerCheck::Trusted;
}

InstallerCheck verifyInstallerSignature(HttpClient& http, const QString& installerUrl,
                                        const QString& path, const MinisignVerifier& verifier,
                                        const ExpectedInstaller& expected, QString* reason) {
    QByteArray signature;
    try {
        signature = http.get(installerUrl + QStringLiteral(".minisig"), nullptr, 64 * 1024);
    } catch (const UpdateError& e) {
        fail(reason, QStringLiteral("signature unavailable: ") + e.message());
        return InstallerCheck::BadSignature;
    }
    QString comment;
    if (!verifier.verifyFile(path, signature, reason, &comment))
        return InstallerCheck::BadSignature;
    const InstallerCheck check = checkTrustedComment(comment, expected);
    if (check != InstallerCheck::Trusted)
        fail(reason,
             QStringLiteral("the signature's trusted comment \"%1\" does not name build %2, "
                            "file %3, newer than build %4")
                 .arg(comment)
                 .arg(expected.build)
                 .arg(expected.fileName)
                 .arg(expected.installedBuild));
    return check;
}

}  // namespace autoupdate
