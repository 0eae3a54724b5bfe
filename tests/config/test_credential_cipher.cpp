// Known answers computed independently with `openssl enc -aes-256-cfb8` (key = SHA-256 of the
// passphrase, IV = AES-256-ECB of a zero block), Base64-encoded.
#include <QTest>

#include "trelvan/config/credential_cipher.h"

using trelvan::cipherPassphrase;
using trelvan::DecryptText;
using trelvan::EncryptText;
using trelvan::setCipherPassphrase;

// The passphrase is state shared by the whole process, so a test that changes it relies on
// cleanup() to put it back.
class TestCredentialCipher : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs after each test and each data row, also after a failed one.
    void cleanup() { setCipherPassphrase("KX5WAV318"); }

    void knownAnswers_data() {
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("cipher");
        QTest::newRow("empty") << "KX5WAV318"
                               << ""
                               << "";
        QTest::newRow("one byte") << "KX5WAV318"
                                  << "x"
                                  << "Pg==";
        QTest::newRow("three bytes") << "KX5WAV318"
                                     << "abc"
                                     << "J9+P";
        QTest::newRow("twelve bytes") << "KX5WAV318"
                                      << "proxy-secret"
                                      << "NuXvQcFxMCxP+hxH";
        QTest::newRow("multi-byte utf-8")
            << "KX5WAV318" << QString::fromUtf8("contraseña€✓") << "JbibwIB9YTIyPBfffGGtV88=";
        QTest::newRow("other passphrase") << "otra-clave"
                                          << "abc"
                                          << "QhmJ";
    }
    void knownAnswers() {
        QFETCH(QString, passphrase);
        QFETCH(QString, plain);
        QFETCH(QString, cipher);
        setCipherPassphrase(passphrase);
        // Both directions are held against the table, so two mistakes that cancel out in a round
        // trip still fail.
        QCOMPARE(EncryptText(plain), cipher);
        QCOMPARE(DecryptText(cipher), plain);
        // CFB8 works byte by byte without padding, so the decoded cipher is as long as the UTF-8
        // text. The multi-byte row has 12 characters but 17 bytes: ñ takes two, € and ✓ three
        // each.
        QCOMPARE(QByteArray::fromBase64(cipher.toLatin1()).size(), plain.toUtf8().size());
    }

    void defaultPassphrase() { QCOMPARE(cipherPassphrase(), QString("KX5WAV318")); }

    // The cipher text is the one for "abc" under the default passphrase in the table above.
    void wrongPassphraseGivesOtherText() {
        setCipherPassphrase("otra-clave");
        QVERIFY(DecryptText("J9+P") != QString("abc"));
    }
};

QTEST_GUILESS_MAIN(TestCredentialCipher)
#include "test_credential_cipher.moc"
