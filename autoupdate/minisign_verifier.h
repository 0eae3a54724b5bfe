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

    // False with a short reason (English, for traces) on any failure.
    bool verifyFile(const QString& path, const QByteArray& signatureFile,
                    QString* reason = nullptr) const;

private:
    bool valid_ = false;
    QByteArray keyId_;
    QByteArray key_;  // 32 bytes
};

// Fetches installerUrl + ".minisig" and checks the downloaded file against it. A missing or
// unreachable signature fails like a bad one.
bool verifyInstallerSignature(HttpClient& http, const QString& installerUrl, const QString& path,
                              const MinisignVerifier& verifier, QString* reason = nullptr);

}  // namespace autoupdate
