// The answer object and the command codes.
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include "trelvan/core/service_answer.h"

using namespace trelvan;

class TestServiceAnswer : public QObject {
    Q_OBJECT

    static QByteArray arrayAnswer(const char* member, int size) {
        // Each element carries its own index, k0, k1 and so on, so an extracted code shows which
        // position it was read from.
        QJsonArray a;
        for (int i = 0; i < size; ++i) a.append(QString("k%1").arg(i));
        return QJsonDocument(QJsonObject{{"e", "0"}, {member, a}}).toJson();
    }

private Q_SLOTS:
    void parseAndSuccess_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<QString>("e");
        QTest::addColumn<QString>("m");
        QTest::addColumn<bool>("parseError");
        // A body that cannot be parsed reads as e "1" with the message "parse error", so callers
        // can use e() and m() without testing for the error first. Status 200 does not rescue it.
        QTest::newRow("HTML page") << QByteArray("<html>500</html>") << 200 << false << "1"
                                   << "parse error" << true;
        QTest::newRow("empty body") << QByteArray() << 200 << false << "1"
                                    << "parse error" << true;
        // JSON itself permits leading blanks; the expected result is stricter and wants the body
        // to begin with the object.
        QTest::newRow("leading blank") << QByteArray(" {\"e\":\"0\"}") << 200 << false << "1"
                                       << "parse error" << true;
        QTest::newRow("truncated object") << QByteArray("{\"e\":\"0\"") << 200 << false << "1"
                                          << "parse error" << true;
        QTest::newRow("e 0 as text") << QByteArray("{\"e\":\"0\"}") << 200 << true << "0"
                                     << "" << false;
        QTest::newRow("e 0 as number") << QByteArray("{\"e\":0}") << 200 << true << "0"
                                       << "" << false;
        QTest::newRow("200 with e 1")
            << QByteArray("{\"e\":\"1\",\"m\":\"denied\"}") << 200 << false << "1"
            << "denied" << false;
        // Success needs both halves: here e is "0" but the status is 500, and in the row above the
        // status is 200 but e is "1".
        QTest::newRow("500 with e 0") << QByteArray("{\"e\":\"0\"}") << 500 << false << "0"
                                      << "" << false;
        // e is compared as text, so "00" is not taken for zero.
        QTest::newRow("e not exactly 0") << QByteArray("{\"e\":\"00\"}") << 200 << false << "00"
                                         << "" << false;
        // Values that are not strings are turned into their JSON text: false becomes "false" and
        // 42 becomes "42".
        QTest::newRow("e boolean, m number")
            << QByteArray("{\"e\":false,\"m\":42}") << 200 << false << "false"
            << "42" << false;
        // A missing member and a null one both read as empty text, and an empty e is no success.
        QTest::newRow("e missing, m null") << QByteArray("{\"m\":null}") << 200 << false << ""
                                           << "" << false;
        // This is 2^53 + 1, which a double cannot hold: passing through one would give
        // 9007199254740992.
        QTest::newRow("big integer kept exactly")
            << QByteArray("{\"e\":9007199254740993}") << 200 << false << "9007199254740993"
            << "" << false;
        QTest::newRow("fraction") << QByteArray("{\"e\":1.5}") << 200 << false << "1.5"
                                  << "" << false;
        // 200000 arrays opened and none closed. The parser must come back with an error instead of
        // exhausting the stack.
        QByteArray deep = "{\"e\":\"0\",\"x\":" + QByteArray(200000, '[');
        QTest::newRow("nested far too deep") << deep << 200 << false << "1"
                                             << "parse error" << true;
    }
    void parseAndSuccess() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(bool, succeeded);
        QFETCH(QString, e);
        QFETCH(QString, m);
        QFETCH(bool, parseError);
        const ServiceAnswer a = ServiceAnswer::parse(body);
        QCOMPARE(a.isParseError(), parseError);
        QCOMPARE(a.e(), e);
        QCOMPARE(a.m(), m);
        QCOMPARE(a.succeeded(status), succeeded);
    }

    void objectAndArrayAsText() {
        // Objects and arrays come back as compact JSON, so text() must add no spaces or line
        // breaks to match.
        const ServiceAnswer a = ServiceAnswer::parse(R"({"e":"0","VL":{"id":1},"l":[1,"a"]})");
        QCOMPARE(a.text(u"VL"), QString(R"({"id":1})"));
        QCOMPARE(a.text(u"l"), QString(R"([1,"a"])"));
        QCOMPARE(a.elementText(u"l", 0), QString("1"));
        // The array has two elements, so index 2 is just past the end. QString() compares equal to
        // "", so these checks do not tell a null string from an empty one.
        QCOMPARE(a.elementText(u"l", 2), QString());
        QCOMPARE(a.elementText(u"VL", 0), QString());  // not an array
        QCOMPARE(a.elementText(u"l", -1), QString());
    }

    void commandCodes_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("codes");  // folder list, connect, ping, web session
        // For 001a the codes sit at positions 4, 3, 41 and 53 of VL, listed in column order; 54
        // elements are the fewest that reach the last one.
        QTest::newRow("001a, full VL")
            << "001a" << arrayAnswer("VL", 54) << QStringList({"k4", "k3", "k41", "k53"});
        // 001b reads v instead, at positions 1, 0, 36 and 48, so 49 elements are enough.
        QTest::newRow("001b, full v")
            << "001b" << arrayAnswer("v", 49) << QStringList({"k1", "k0", "k36", "k48"});
        // Five elements reach index 4: the first two codes are found and the later ones stay
        // empty, without spoiling the rest.
        QTest::newRow("001a, short VL")
            << "001a" << arrayAnswer("VL", 5) << QStringList({"k4", "k3", "", ""});
        QTest::newRow("001a reads VL, not v")
            << "001a" << arrayAnswer("v", 54) << QStringList({"", "", "", ""});
        QTest::newRow("001b, v not an array")
            << "001b" << QByteArray(R"({"e":"0","v":"x"})") << QStringList({"", "", "", ""});
        // Position 0 is the connect code and position 1 the folder list code, so [7,12] comes out
        // as 12, then 7, both as text.
        QTest::newRow("numbers as codes")
            << "001b" << QByteArray(R"({"e":"0","v":[7,12]})") << QStringList({"12", "7", "", ""});
        QTest::newRow("not a start command")
            << "001c" << arrayAnswer("VL", 54) << QStringList({"", "", "", ""});
    }
    void commandCodes() {
        QFETCH(QString, command);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, codes);
        const CommandCodes c = extractCommandCodes(command, ServiceAnswer::parse(body));
        // Gathers the fields in the order of the codes column; changing one order without the
        // other would compare the wrong codes.
        QCOMPARE(QStringList({c.folderListCode, c.connectCode, c.pingCode, c.webSessionCode}),
                 codes);
    }

    void classify_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("codes");
        // The kind travels as an int, which QTest can store and print without registering the
        // enum.
        QTest::addColumn<int>("kind");
        const QStringList codes{"F1", "C1", "P1", "W1"};
        QTest::newRow("001a") << "001a" << codes << int(CommandKind::StartLogin);
        QTest::newRow("001b") << "001b" << codes << int(CommandKind::StartDevice);
        QTest::newRow("folder list") << "F1" << codes << int(CommandKind::FolderList);
        QTest::newRow("connect") << "C1" << codes << int(CommandKind::Connect);
        QTest::newRow("web session") << "W1" << codes << int(CommandKind::WebSession);
        QTest::newRow("ping") << "P1" << codes << int(CommandKind::Ping);
        QTest::newRow("letter case counts") << "f1" << codes << int(CommandKind::Unknown);
        // X equals both the ping and the web session code, so the result depends on the order of
        // the comparisons, which this row fixes.
        QTest::newRow("web session before ping when equal")
            << "X" << QStringList({"F", "C", "X", "X"}) << int(CommandKind::WebSession);
        QTest::newRow("folder list before connect when equal")
            << "X" << QStringList({"X", "X", "", ""}) << int(CommandKind::FolderList);
        // 001a is stored as the folder list code too, yet the start commands must be tested first.
        QTest::newRow("start code wins over a stored code")
            << "001a" << QStringList({"001a", "", "", ""}) << int(CommandKind::StartLogin);
    }
    void classify() {
        QFETCH(QString, command);
        QFETCH(QStringList, codes);
        QFETCH(int, kind);
        // Filled by position: folder list, connect, ping, web session. Every row must supply four
        // codes, empty ones included, because the indexes are read unconditionally.
        const CommandCodes c{codes[0], codes[1], codes[2], codes[3]};
        QCOMPARE(int(classifyCommand(command, c)), kind);
    }

    void webSessionAddress_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("allowed");
        // The service's own address decides which schemes pass: https is accepted with either
        // base, http only when the base is http.
        const QString https = "https://app.velmora.es/es/", http = "http://127.0.0.1:8080/es/";
        QTest::newRow("https") << "https://app.velmora.es/app.aspx?k=1" << https << true;
        // Schemes are case-insensitive, so capitals must not cause a refusal.
        QTest::newRow("https, capital scheme") << "HTTPS://app.velmora.es/x" << https << true;
        QTest::newRow("http to an https service") << "http://app.velmora.es/x" << https << false;
        QTest::newRow("http to an http service") << "http://127.0.0.1:8080/x" << http << true;
        // The host differs from the base as well, and the address still passes: this check does
        // not require the two to match.
        QTest::newRow("https to an http service") << "https://app.velmora.es/x" << http << true;
        QTest::newRow("file") << "file:///home/ana/evil.desktop" << https << false;
        // An http base admits http in addition to https, not other schemes.
        QTest::newRow("file to an http service") << "file:///tmp/evil.desktop" << http << false;
        // With three slashes the host is empty and the rest is a path, so the right scheme alone
        // is not enough.
        QTest::newRow("no host") << "https:///etc/passwd" << https << false;
        // A relative address is refused as it stands, not completed from the base.
        QTest::newRow("relative") << "/es/app.aspx" << https << false;
        QTest::newRow("mailto") << "mailto:ana@velmora.es" << https << false;
        QTest::newRow("empty") << "" << https << false;
    }
    void webSessionAddress() {
        QFETCH(QString, url);
        QFETCH(QString, base);
        QFETCH(bool, allowed);
        QCOMPARE(isWebSessionAddress(url, base), allowed);
    }
};

QTEST_GUILESS_MAIN(TestServiceAnswer)
#include "test_service_answer.moc"
