/*
 * Turns text into the Base64 form of its AES-encrypted UTF-8 bytes and back. Both directions run
 * through one helper, which derives the key from the current passphrase on each call, so text can
 * be read back only under the passphrase that wrote it. That passphrase is one process-wide value,
 * copied out by the getter and replaced by the setter.
 */
#include "trelvan/config/credential_cipher.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <QByteArray>
#include <memory>

namespace trelvan {

namespace {
QString& passphraseSetting() {
    // The initializer runs once, at first use; setCipherPassphrase later writes over its result.
    static QString value = [] {
        const QString built = QString::fromUtf8(VELMORA_CIPHER_PASSPHRASE_OVERRIDE);
        return built.isEmpty() ? QStringLiteral("KX5WAV318") : built;
    }();
    return value;
}

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// Encrypts (or decrypts) data in AES-256-CFB8 under the key derived from the passphrase.
QByteArray cfb8(const QByteArray& data, bool encrypt) {
    // Empty input and a failed cipher step both give an empty array, which the callers turn into
    // an empty string.
    if (data.isEmpty()) return {};
    unsigned char key[SHA256_DIGEST_LENGTH];
    const QByteArray pass = cipherPassphrase().toUtf8();
    SHA256(reinterpret_cast<const unsigned char*>(pass.constData()), size_t(pass.size()), key);

    unsigned char iv[16] = {};
    unsigned char zero[16] = {};
    int len = 0;
    Ctx ecb(EVP_CIPHER_CTX_new());
    if (!ecb || !EVP_EncryptInit_ex(ecb.get(), EVP_aes_256_ecb(), nullptr, key, nullptr)) return {};
    EVP_CIPHER_CTX_set_padding(ecb.get(), 0);
    if (!EVP_EncryptUpdate(ecb.get(), iv, &len, zero, 16) || len != 16) return {};

    Ctx ctx(EVP_CIPHER_CTX_new());
    if (!ctx ||
        !EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cfb8(), nullptr, key, iv, encrypt ? 1 : 0))
        return {};
    // CFB8 works byte by byte, so 5 bytes in give 5 bytes out and no final call is needed to flush
    // a block.
    QByteArray out(data.size(), Qt::Uninitialized);
    if (!EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                          reinterpret_cast<const unsigned char*>(data.constData()),
                          int(data.size())))
        return {};
    out.resize(len);
    return out;
}
}  // namespace

QString cipherPassphrase() { return passphraseSetting(); }
void setCipherPassphrase(const QString& passphrase) { passphraseSetting() = passphrase; }

QString EncryptText(const QString& plain) {
    return QString::fromLatin1(cfb8(plain.toUtf8(), true).toBase64());
}

QString DecryptText(const QString& cipher) {
    const QByteArray raw = QByteArray::fromBase64(cipher.toLatin1());
    return QString::fromUtf8(cfb8(raw, false));
}

}  // namespace trelvan
