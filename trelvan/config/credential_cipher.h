#pragma once
// The credential cipher that protects the stored proxy password: AES-256 keyed with the SHA-256
// of the passphrase, IV = AES of 16 zero bytes, CFB with 8-bit feedback, no padding, standard
// Base64. Values must stay readable by every build, so the construction never changes.

#include <QString>

namespace trelvan {

// The passphrase setting; its default is the value every earlier build used.
QString cipherPassphrase();
void setCipherPassphrase(const QString& passphrase);

QString EncryptText(const QString& plain);
QString DecryptText(const QString& cipher);

}  // namespace trelvan
