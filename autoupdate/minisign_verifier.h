#pragma once
// Checks a file against a detached minisign signature (libsodium, Ed25519).
//   public key      = base64("Ed" | key id[8] | Ed25519 public key[32])
//   signature file  = "untrusted comment: ..." line,
//                     base64(algorithm[2] | key id[8] | signature[64]),
//                     "trusted comment: <text>" line,
//                     base64(global signature[64])
// Algorithm "ED" signs BLAKE2b-512 of the file (minisign's default; hashed as a stream), "Ed" the
// file itself (legacy). The global signature covers signature[64] | <text>. The key ids must match
// and both signatures must verify.

#include <QByteArray>
#include <QString>

namespace autoupdate {

class HttpClient;

class MinisignVerifier {
public:
    // The base64 line of a minisign public key; a whole .pub file (comment line first) also serves.
    explicit MinisignVerifier(const QByteArray& publicKey);

    bool keyValid() const { return valid_; }
    QByteArray keyId() const { return keyId_; }  // 8 bytes as stored

    // False with a short reason (English, for traces) on any failure. trustedComment receives
    // the signed comment's text once both signatures verify.
    bool verifyFile(const QString& path, const QByteArray& signatureFile, QString* reason = nullptr,
                    QString* trustedComment = nullptr) const;

private:
    bool valid_ = false;
    QByteArray keyId_;
    QByteArray key_;  // 32 bytes
};

// A published installer's signature carries a trusted comment that names its build and its file
// name, "velmora build 130 file setup130.run", so that a signed installer cannot be offered as
// another build (an older one replayed as the newest, say).

// What the updater is about to install.
struct ExpectedInstaller {
    int build = 0;           // the newest build, whose installer was downloaded
    QString fileName;        // the downloaded file's name
    int installedBuild = 0;  // the build installed now
};

enum class InstallerCheck {
    Trusted,         // good signature; its comment names this build and file
    BadSignature,    // missing, damaged, made with another key or not matching the file
    OtherInstaller,  // good signature of another build or file, or a comment of another kind
    NotNewer,        // good signature of a build that is not newer than the installed one
};

// Checks a trusted comment against the installer expected.
InstallerCheck checkTrustedComment(const QString& trustedComment,
                                   const ExpectedInstaller& expected);

// Fetches installerUrl + ".minisig", checks the downloaded file against it and the signature's
// trusted comment against expected. A missing or unreachable signature fails like a bad one.
InstallerCheck verifyInstallerSignature(HttpClient& http, const QString& installerUrl,
                                        const QString& path, const MinisignVerifier& verifier,
                                        const ExpectedInstaller& expected,
                                        QString* reason = nullptr);

}  // namespace autoupdate
