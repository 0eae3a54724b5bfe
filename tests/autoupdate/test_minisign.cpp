/*
 * Signs scratch files with freshly made minisign keys and checks that the verifier accepts the
 * intact ones and refuses damaged or foreign ones. The key files written by initTestCase must
 * exist before the other slots run, because the data functions already read them. The checks widen
 * step by step, from parsing a key, through verifying a file and judging the text of a trusted
 * comment, to the whole path with the signature fetched from a local HTTP server.
 */
#include <QTemporaryDir>
#include <QTest>

#include "autoupdate/http_client.h"
#include "autoupdate/minisign_verifier.h"
#include "local_http_server.h"
#include "minisign_tool.h"

using autoupdate::MinisignVerifier;

class TestMinisign : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    // The verifier gets the public half of keys, apart from the development pair's own test;
    // otherKeys only signs, to produce a well-formed signature from the wrong signer.
    MinisignKeys keys, otherKeys;

    // Replaces the content when the name already exists, which verify relies on to alter a signed
    // file. The file is closed on return, so the data is on disk before anything signs or reads
    // it. Returns an empty path if it can't be opened.
    QString writeFile(const QString& name, const QByteArray& data) {
        QFile f(tmp.filePath(name));
        if (!f.open(QIODevice::WriteOnly)) return {};
        f.write(data);
        return f.fileName();
    }
    // A file that can't be opened gives the same empty array as an empty file, so callers that
    // need content must check it.
    static QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    void initTestCase() {
        keys = makeMinisignKeys(tmp.path(), "publisher");
        otherKeys = makeMinisignKeys(tmp.path(), "other");
        // A failure here makes Qt Test skip the other test functions, which would otherwise run on
        // empty keys.
        QVERIFY(!keys.publicFile.isEmpty() && !otherKeys.publicFile.isEmpty());
    }

    void keyParsing_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<bool>("valid");
        QTest::newRow("whole .pub file") << read(keys.publicFile) << true;
        QTest::newRow("base64 line") << read(keys.publicFile).split('\n').at(1) << true;
        QTest::newRow("empty") << QByteArray() << false;
        // Dropping four base64 characters removes one whole group, so the text still decodes, but
        // to 39 bytes instead of the 42 of a minisign public key.
        QTest::newRow("truncated") << read(keys.publicFile).split('\n').at(1).chopped(4) << false;
        // Also a comment line followed by base64, so the two-line layout alone must not be enough
        // to be accepted.
        QTest::newRow("secret key file") << read(keys.secretFile) << false;
    }
    void keyParsing() {
        QFETCH(QByteArray, key);
        QFETCH(bool, valid);
        QCOMPARE(MinisignVerifier(key).keyValid(), valid);
    }

    // Signatures made by the minisign program itself, then damaged in various ways.
    void verify_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<bool>("good");
        QTest::newRow("hashed (ED)") << "" << false << true;
        QTest::newRow("legacy (Ed)") << "" << true << true;
        QTest::newRow("changed byte, hashed") << "byte" << false << false;
        QTest::newRow("changed byte, legacy") << "byte" << true << false;
        QTest::newRow("another key") << "key" << false << false;
        QTest::newRow("tampered trusted comment") << "comment" << false << false;
        QTest::newRow("algorithm swapped to legacy") << "alg" << false << false;
        QTest::newRow("truncated signature file") << "truncate" << false << false;
        QTest::newRow("empty signature file") << "empty" << false << false;
    }
    void verify() {
        QFETCH(QString, damage);
        QFETCH(bool, legacy);
        QFETCH(bool, good);
        // The pattern repeats every 251 bytes, a prime, so neighbouring blocks of a power-of-two
        // size differ.
        QByteArray payload(300000, '\0');
        for (int i = 0; i < payload.size(); ++i) payload[i] = char(i % 251);
        const QString file = writeFile("installer.bin", payload);
        // Signing comes before any damage. In the "key" row only the signer changes; the verifier
        // below still holds the public file of keys.
        QVERIFY(minisignSign(damage == "key" ? otherKeys : keys, file, "velmora test installer",
                             legacy));
        QByteArray sig = read(file + ".minisig");
        QVERIFY(sig.startsWith("untrusted comment: "));
        if (damage == "byte") {
            // Flips the lowest bit, here turning 215 (123456 % 251) into 214, and keeps the size.
            // The file must be written again because verifyFile reads it from disk.
            payload[123456] = char(payload[123456] ^ 1);
            writeFile("installer.bin", payload);
        } else if (damage == "comment") {
            // The file's own signature still matches here; only minisign's second signature, which
            // covers the trusted comment, can reveal the change.
            sig.replace("trusted comment: velmora test installer",
                        "trusted comment: velmora test installes");
        } else if (damage == "alg") {
            QList<QByteArray> lines = sig.split('\n');
            QByteArray raw = QByteArray::fromBase64(lines[1]);
            // The first two decoded bytes name the algorithm. "ED" becomes "Ed", which claims that
            // the file itself was signed and not its hash, while the signature bytes stay as they
            // were.
            raw[1] = 'd';
            lines[1] = raw.toBase64();
            sig = lines.join('\n');
        } else if (damage == "truncate") {
            sig = sig.left(sig.indexOf("trusted comment:"));
        } else if (damage == "empty") {
            sig.clear();
        }
        QString reason, comment;
        QCOMPARE(MinisignVerifier(read(keys.publicFile)).verifyFile(file, sig, &reason, &comment),
                 good);
        // A reason is given exactly when verification fails, and the comment is handed out only
        // when it succeeds, so callers can't pick up unverified text.
        QCOMPARE(reason.isEmpty(), good);
        QCOMPARE(comment, good ? QString("velmora test installer") : QString());
    }

    // The trusted comment must name the build being installed and the file downloaded, and that
    // build must be newer than the installed one.
    void trustedComment_data() {
        QTest::addColumn<QString>("comment");
        QTest::addColumn<int>("newest");
        QTest::addColumn<int>("installed");
        QTest::addColumn<int>("check");
        using C = autoupdate::InstallerCheck;
        QTest::newRow("this build and file")
            << "velmora build 130 file setup130.run" << 130 << 129 << int(C::Trusted);
        // The signed build 120 is below the installed 129, so the answer is NotNewer even though
        // 120 also differs from the announced 999.
        QTest::newRow("older build replayed as the newest")
            << "velmora build 120 file setup130.run" << 999 << 129 << int(C::NotNewer);
        QTest::newRow("newest not newer than installed")
            << "velmora build 130 file setup130.run" << 130 << 130 << int(C::NotNewer);
        // Build 131 is newer than 129, yet it isn't the announced 130, so being newer is not
        // enough.
        QTest::newRow("another newer build")
            << "velmora build 131 file setup130.run" << 130 << 129 << int(C::OtherInstaller);
        QTest::newRow("another file")
            << "velmora build 130 file setup131.run" << 130 << 129 << int(C::OtherInstaller);
        QTest::newRow("more after the file name")
            << "velmora build 130 file setup130.run x" << 130 << 129 << int(C::OtherInstaller);
        QTest::newRow("foreign comment")
            << "velmora test installer" << 130 << 129 << int(C::OtherInstaller);
        // Names the right file but no build, so finding the file name somewhere in the comment
        // must not count as a match.
        QTest::newRow("minisign's own default comment")
            << "timestamp:1765700000\tfile:setup130.run\thashed" << 130 << 129
            << int(C::OtherInstaller);
    }
    void trustedComment() {
        QFETCH(QString, comment);
        QFETCH(int, newest);
        QFETCH(int, installed);
        QFETCH(int, check);
        // The braces hold the newest build, the file name and the installed build, in that order;
        // swapping the two numbers would still compile.
        QCOMPARE(int(autoupdate::checkTrustedComment(comment, {newest, "setup130.run", installed})),
                 check);
    }

    // Only the signature is ever served; the installer itself is read from the local file, and its
    // URL serves to locate the signature.
    void fetchedSignature() {
        LocalHttpServer server;
        const QString file = writeFile("setup130.run", "installer body");
        QVERIFY(minisignSign(keys, file, "velmora build 130 file setup130.run"));
        autoupdate::HttpClient http;
        const MinisignVerifier verifier(read(keys.publicFile));
        const QString url = server.url("/dl/setup130.run");
        using C = autoupdate::InstallerCheck;
        QString reason;
        QCOMPARE(autoupdate::verifyInstallerSignature(http, url, file, verifier,
                                                      {130, "setup130.run", 129}, &reason),
                 C::BadSignature);
        QVERIFY(reason.contains("unavailable"));
        // Published only now, at the installer's path plus ".minisig", so the call above had
        // nothing to fetch.
        server.serve("/dl/setup130.run.minisig", read(file + ".minisig"));
        QCOMPARE(autoupdate::verifyInstallerSignature(http, url, file, verifier,
                                                      {130, "setup130.run", 129}, &reason),
                 C::Trusted);
        // The signature is still valid and 130 is newer than 129, but 131 is now expected. The
        // reason has to quote the signed comment.
        QCOMPARE(autoupdate::verifyInstallerSignature(http, url, file, verifier,
                                                      {131, "setup130.run", 129}, &reason),
                 C::OtherInstaller);
        QVERIFY(reason.contains("velmora build 130 file setup130.run"));
    }

    // Signs with the secret half of devKeys() and verifies with the public half, so replacing just
    // one of them fails here. It also covers the calls that leave out the optional arguments.
    void developmentKeyPairMatches() {
        const QString file = writeFile("dev.bin", "dev");
        QVERIFY(minisignSign(devKeys(), file));
        QVERIFY(
            MinisignVerifier(read(devKeys().publicFile)).verifyFile(file, read(file + ".minisig")));
    }
};

QTEST_GUILESS_MAIN(TestMinisign)
#include "test_minisign.moc"
