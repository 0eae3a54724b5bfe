/*
 * Checks how the help text is fetched and decoded, using small local HTTP servers. A HelpTextFetch
 * is started with an address, works through the event loop and ends with completed, carrying
 * status and text, or with failed. The tests connect to both signals before start() and then keep
 * the event loop running until the expected one arrives. Decoding is also tested alone, as a
 * function on raw bytes, and the last tests delete or restart a fetch while its request is still
 * waiting.
 */
#include <QSignalSpy>
#include <QTest>

#include "http_test_server.h"
#include "trelvan/config/preferences_help_fetch.h"

using prefs::HelpTextFetch;
using Mode = HttpTestServer::Mode;

class TestPrefsHelpFetch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void textFromBody_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("text");
        QTest::newRow("utf-8 without charset")
            << QByteArray("Ayuda \xc3\xa1") << QByteArray("text/html")
            << QString::fromUtf8("Ayuda á");
        // The lone byte E1 is "á" in Latin-1 but not valid UTF-8, so the row passes only if the
        // charset is obeyed.
        QTest::newRow("latin-1 charset")
            << QByteArray("Ayuda \xe1") << QByteArray("text/plain; charset=ISO-8859-1")
            << QString::fromUtf8("Ayuda á");
        // The parameter name is matched in any case, and the quotes are not part of the charset's
        // name.
        QTest::newRow("quoted charset")
            << QByteArray("\xe1") << QByteArray("text/plain; Charset=\"latin1\"")
            << QString::fromUtf8("á");
        QTest::newRow("unknown charset falls back to utf-8")
            << QByteArray("\xc3\xa1") << QByteArray("text/plain; charset=x-nonsense")
            << QString::fromUtf8("á");
        // "\r\n" has to become one break, not two: the input holds three breaks in three styles,
        // and the result has three "\n".
        QTest::newRow("line breaks") << QByteArray("a\r\nb\rc\nd") << QByteArray() << "a\nb\nc\nd";
    }
    void textFromBody() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, text);
        QCOMPARE(prefs::helpTextFromBody(body, contentType), text);
    }

    // Any completed answer counts, whatever its status; a broken or oversized one does not.
    void outcome_data() {
        // The mode travels as int, so Mode needs no metatype declaration; outcome() casts it back.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("statusLine");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("completes");
        QTest::addColumn<int>("status");
        // Exactly maxBodyBytes is still accepted; the row that adds a single "y" must fail.
        const QByteArray limit(HelpTextFetch::maxBodyBytes, 'x');
        QTest::newRow("200") << int(Mode::Answer) << QByteArray("HTTP/1.1 200 OK")
                             << QByteArray("Ayuda") << true << 200;
        QTest::newRow("404 page") << int(Mode::Answer) << QByteArray("HTTP/1.1 404 Not Found")
                                  << QByteArray("<h1>Not found</h1>") << true << 404;
        QTest::newRow("redirect is not followed")
            << int(Mode::Answer) << QByteArray("HTTP/1.1 302 Found") << QByteArray("moved") << true
            << 302;
        QTest::newRow("empty 500")
            << int(Mode::Answer) << QByteArray("HTTP/1.1 500 Error") << QByteArray() << true << 500;
        QTest::newRow("body at the limit")
            << int(Mode::Answer) << QByteArray("HTTP/1.1 200 OK") << limit << true << 200;
        QTest::newRow("body over the limit")
            << int(Mode::Answer) << QByteArray("HTTP/1.1 200 OK") << limit + "y" << false << 0;
        // The status 0 is only filler, as outcome() reads that column just for rows that complete.
        QTest::newRow("connection closed mid-body")
            << int(Mode::Truncated) << QByteArray("HTTP/1.1 200 OK") << QByteArray("partial")
            << false << 0;
    }
    void outcome() {
        QFETCH(int, mode);
        QFETCH(QByteArray, statusLine);
        QFETCH(QByteArray, body);
        QFETCH(bool, completes);
        QFETCH(int, status);
        HttpTestServer server;
        server.mode = Mode(mode);
        server.statusLine = statusLine;
        server.body = body;
        server.contentType = "text/plain";
        HelpTextFetch fetch;
        QSignalSpy done(&fetch, &HelpTextFetch::completed);
        QSignalSpy failed(&fetch, &HelpTextFetch::failed);
        fetch.start(QUrl(server.base() + "/plugins/es/trelvan/helpdetail.html"));
        // Waiting for the sum ends the wait on either signal, so a wrong outcome fails at the
        // check below and not by timeout.
        QTRY_COMPARE_WITH_TIMEOUT(done.size() + failed.size(), 1, 20000);
        // Exactly one request line also proves that the 302 was not followed and nothing was
        // retried.
        QCOMPARE(server.requestLines,
                 QStringList{"GET /plugins/es/trelvan/helpdetail.html HTTP/1.1"});
        QCOMPARE(done.size(), completes ? 1 : 0);
        if (completes) {
            QCOMPARE(done.at(0).at(0).toInt(), status);
            QCOMPARE(done.at(0).at(1).toString(), QString::fromUtf8(body));
        }
        QVERIFY(!fetch.isRunning());
    }

    void unreachableHostFails() {
        quint16 port;
        {
            // The inner scope destroys the server before the fetch starts, which leaves its port
            // without a listener.
            HttpTestServer closed;  // a port that was free a moment ago
            port = closed.serverPort();
        }
        HelpTextFetch fetch;
        QSignalSpy done(&fetch, &HelpTextFetch::completed);
        QSignalSpy failed(&fetch, &HelpTextFetch::failed);
        fetch.start(QUrl(QStringLiteral("http://127.0.0.1:%1/help").arg(port)));
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 20000);
        QCOMPARE(done.size(), 0);
    }

    // A server that never answers must neither hold up the owner's destruction nor deliver
    // anything afterwards.
    void destroyedWhileWaiting() {
        HttpTestServer server;
        server.mode = Mode::Silent;
        // On the heap, so that the test can delete it in the middle of the request.
        auto* fetch = new HelpTextFetch;
        int delivered = 0;
        connect(fetch, &HelpTextFetch::completed, this, [&] { ++delivered; });
        connect(fetch, &HelpTextFetch::failed, this, [&] { ++delivered; });
        fetch->start(QUrl(server.base() + "/help"));
        // Waits until the request has reached the server; otherwise the delete might come before
        // anything was in flight.
        QTRY_COMPARE(server.requestLines.size(), 1);
        QVERIFY(fetch->isRunning());
        delete fetch;
        // Keeps the event loop running a little, so that a signal still queued would be counted.
        QTest::qWait(50);
        QCOMPARE(delivered, 0);
    }

    // A new start replaces the request in flight: only the second one reports.
    void restartReplacesRequest() {
        HttpTestServer silent;
        silent.mode = Mode::Silent;
        HttpTestServer answering;
        answering.body = "second";
        HelpTextFetch fetch;
        QSignalSpy done(&fetch, &HelpTextFetch::completed);
        QSignalSpy failed(&fetch, &HelpTextFetch::failed);
        fetch.start(QUrl(silent.base() + "/help"));
        // The first request must have arrived before the second start, or there would be nothing
        // to replace.
        QTRY_COMPARE(silent.requestLines.size(), 1);
        fetch.start(QUrl(answering.base() + "/help"));
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 20000);
        // Gives a late signal of the dropped request time to show up; its end must not be reported
        // as a failure.
        QTest::qWait(50);
        QCOMPARE(failed.size(), 0);
        QCOMPARE(done.at(0).at(1).toString(), QString("second"));
    }
};

QTEST_GUILESS_MAIN(TestPrefsHelpFetch)
#include "test_prefs_help_fetch.moc"
