/*
 * Checks, byte for byte, the request bodies sent to the service and the line breaks of its
 * answers. JSON bodies, hashes and multipart envelopes are compared with complete expected texts,
 * so a change in member order, letter case or line ends fails a test. For an upload the parts
 * belong together: a boundary goes into both the content type and the envelope, and the file's
 * bytes are sent between the envelope's head and tail. Random values are checked for their shape
 * alone. The tests use no network and no files.
 */
#include <QTest>

#include "trelvan/service/request_bodies.h"

using namespace service;

class TestRequestBodies : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The bodies are built while the table is filled, so the test itself just compares two
    // columns.
    void jsonBodies_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("login, quote and backslash in the password")
            << loginBody("ana@example.es", "p\"a\\ss")
            << QByteArray("{\"c\":\"O\",\"z1\":\"ana@example.es\",\"z2\":\"p\\\"a\\\\ss\"}");
        QTest::newRow("login, control characters and 8-bit bytes")
            << loginBody("u\tv", "a\nb\x01\x7f\xc3\xb1/")
            << QByteArray("{\"c\":\"O\",\"z1\":\"u\\tv\",\"z2\":\"a\\nb\\u0001\x7f\xc3\xb1/\"}");
        // The ap member has no argument of its own; registerBody adds it. The disk suffix ":1000"
        // is already part of the machine text passed for t2.
        QTest::newRow("register, members in order")
            << registerBody("0A1B2C3D", "PC01Windows:2.6.1.7601.148:21474836480A1B2C3D:1000",
                            "PC01", "WIN_129", "u@x", "pw")
            << QByteArray(
                   "{\"c\":\"O26\",\"t1\":\"0A1B2C3D\",\"t2\":\"PC01Windows:2.6.1.7601.148:"
                   "21474836480A1B2C3D:1000\",\"ap\":\"Trelvan\",\"dd\":\"PC01\",\"d1\":\"WIN_"
                   "129\",\"z1\":\"u@x\",\"z2\":\"pw\"}");
        // The command codes run against the numbers in the names: session 1 sends O28 and session
        // 2 sends O27.
        QTest::newRow("session 1")
            << session1Body("0A1B2C3D") << QByteArray("{\"c\":\"O28\",\"t1\":\"0A1B2C3D\"}");
        QTest::newRow("session 2")
            << session2Body("AB12") << QByteArray("{\"c\":\"O27\",\"ft\":\"AB12\"}");
        // With an empty second argument the body is built from the code. An empty code still gives
        // a c member, as the next row shows.
        QTest::newRow("command code")
            << commandRequestBody("001a", "") << QByteArray("{\"c\":\"001a\"}");
        // A second argument that is not empty replaces the whole body and the code is ignored. It
        // is not parsed or trimmed, so the outer spaces survive.
        QTest::newRow("empty command") << commandRequestBody("", "") << QByteArray("{\"c\":\"\"}");
        QTest::newRow("command body sent unchanged")
            << commandRequestBody("ignored", " {\"c\":\"X1\", \"id\": 7} ")
            << QByteArray(" {\"c\":\"X1\", \"id\": 7} ");
    }
    void jsonBodies() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        QCOMPARE(body, expected);
    }

    // The digits must be upper case. A null QByteArray hashes like an empty text.
    void sha256Hex_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("hex");
        QTest::newRow("empty")
            << QByteArray()
            << QByteArray("E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
        QTest::newRow("abc")
            << QByteArray("abc")
            << QByteArray("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
    }
    void sha256Hex() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, hex);
        QCOMPARE(Sha256Hex(text), hex);
    }

    // The number is written as twelve upper-case hex digits, filled with zeros: 2147483646 is
    // 0x7FFFFFFE and gives 00007FFFFFFE. The values carry a u because the column type is quint32.
    void boundary_data() {
        QTest::addColumn<quint32>("random");
        QTest::addColumn<QByteArray>("boundary");
        QTest::newRow("zero") << 0u << QByteArray("000000000000_velmora_boundary");
        QTest::newRow("small") << 0xABu << QByteArray("0000000000AB_velmora_boundary");
        QTest::newRow("largest") << 2147483646u << QByteArray("00007FFFFFFE_velmora_boundary");
    }
    void boundary() {
        QFETCH(quint32, random);
        QFETCH(QByteArray, boundary);
        QCOMPARE(uploadBoundary(random), boundary);
    }

    // These values differ from run to run, so patterns stand in for fixed texts. The GUID includes
    // its braces.
    void randomBoundaryAndGuidShape() {
        QVERIFY(QRegularExpression("^[0-9A-F]{12}_velmora_boundary$")
                    .match(QString::fromLatin1(randomUploadBoundary()))
                    .hasMatch());
        QVERIFY(QRegularExpression(
                    "^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$")
                    .match(QString::fromLatin1(newUploadGuid()))
                    .hasMatch());
        QCOMPARE(uploadContentType("B_x"), QByteArray("multipart/form-data, boundary=B_x"));
    }

    void envelope_data() {
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QByteArray>("tail");
        // The tail begins with CR LF because it follows the last byte of the file directly; that
        // line break belongs to the boundary, not to the content. The t part holds the file name
        // without its folder.
        const QByteArray wt =
            "\r\n--B\r\nContent-Disposition: form-data; name=\"w\"\r\n\r\nN"
            "\r\n--B\r\nContent-Disposition: form-data; name=\"t\"\r\n\r\nfactura 1.pdf";
        // An empty folder leaves out the f part altogether instead of sending it empty.
        QTest::newRow("no folder: w and t") << QByteArray() << wt + "\r\n--B--\r\n";
        QTest::newRow("folder: w, t and f")
            << QByteArray("123")
            << wt + "\r\n--B\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\n123\r\n--B--\r\n";
    }
    void envelope() {
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, tail);
        const UploadEnvelope e = uploadEnvelope("B", "{G}", "/home/a/factura 1.pdf", folder);
        QCOMPARE(e.head, QByteArray("--B\r\ncontent-disposition: form-data; "
                                    "name=\"NeatUpload_{G}-inputFile\"; "
                                    "filename=\"/home/a/factura 1.pdf\"\r\n"
                                    "Content-Type: Application/octet-string\r\n\r\n"));
        QCOMPARE(e.tail, tail);
        // The length must count the envelope as well as the file, here a file of 10 bytes, since
        // it describes the whole body.
        QCOMPARE(e.bodyLength(10), e.head.size() + 10 + e.tail.size());
    }

    // The file name in the part header: what could end the quoted text or the header line is
    // percent-encoded as browsers do; everything else (also '%' and non-ASCII) goes as it is.
    // The t part carries the name part unchanged.
    void fileNameInHeader_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("inHeader");
        QTest::newRow("plain") << QByteArray("/home/a/factura ñ 100%.pdf")
                               << QByteArray("/home/a/factura ñ 100%.pdf");
        QTest::newRow("quote") << QByteArray("/home/a/acta \"1\".pdf")
                               << QByteArray("/home/a/acta %221%22.pdf");
        // Encoded, the line breaks can no longer end the header line, so "X-Evil: 1" stays inside
        // the quoted file name instead of becoming a header.
        QTest::newRow("line break") << QByteArray("/home/a/a\r\nX-Evil: 1\nb.pdf")
                                    << QByteArray("/home/a/a%0D%0AX-Evil: 1%0Ab.pdf");
        // The percent sign is not encoded itself, so the encoding cannot be reversed: a name that
        // contains the text %0D and one with a real carriage return look the same in the header.
        QTest::newRow("already encoded stays")
            << QByteArray("/home/a/%0D.pdf") << QByteArray("/home/a/%0D.pdf");
    }
    void fileNameInHeader() {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, inHeader);
        const UploadEnvelope e = uploadEnvelope("B", "{G}", path, {});
        QCOMPARE(e.head,
                 "--B\r\ncontent-disposition: form-data; name=\"NeatUpload_{G}-inputFile\"; "
                 "filename=\"" +
                     inHeader + "\"\r\nContent-Type: Application/octet-string\r\n\r\n");
        // With no folder the t part is the last one, so the closing boundary follows the name
        // directly.
        QVERIFY(e.tail.contains("name=\"t\"\r\n\r\n" + uploadNamePart(path) + "\r\n--B--\r\n"));
    }

    // LF, CR and CR LF each count as one break and become CR LF. A last line without a break gets
    // one, but an existing break is not doubled: "b\n" ends as "b\r\n". An empty answer gets no
    // line at all.
    void answerLines_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("lines");
        QTest::newRow("empty stays empty") << QByteArray() << QByteArray();
        QTest::newRow("one line gets CR LF")
            << QByteArray("{\"e\":\"0\"}") << QByteArray("{\"e\":\"0\"}\r\n");
        QTest::newRow("mixed breaks")
            << QByteArray("a\nb\rc\r\nd") << QByteArray("a\r\nb\r\nc\r\nd\r\n");
        QTest::newRow("empty lines kept")
            << QByteArray("a\r\n\r\nb\n") << QByteArray("a\r\n\r\nb\r\n");
    }
    void answerLines() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, lines);
        // The namespace is needed here: inside the class the plain name would find this test slot
        // and not the function under test.
        QCOMPARE(service::answerLines(body), lines);
    }
};

QTEST_GUILESS_MAIN(TestRequestBodies)
#include "test_request_bodies.moc"
