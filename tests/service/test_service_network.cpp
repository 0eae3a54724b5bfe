// The worker through a proxy that wants Basic authentication (tinyproxy), over TLS with a test
// certificate authority (an in-test HTTPS server), and its connection reuse with the reference
// service across a restart of the service.

#include <httplib.h>

#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "raw_listener.h"
#include "test_certificates.h"
#include "tests/support/devserver_fixture.h"
#include "trelvan/service/request_bodies.h"
#include "worker_run.h"

namespace {

// Lives from before the first test until the program ends, so the transfers made by the tests fall
// within its lifetime.
const service::HttpGlobal httpGlobal;

// The listener is destroyed on return, which leaves the port free for the program about to be
// started. Nothing reserves the number, so it should be used at once.
quint16 freePort() {
    RawListener l;
    return l.port();
}

// Sets or clears environment variables for one scope.
class EnvScope {
public:
    // Notes the old state before changing it. A null value removes the variable, while an empty
    // one that is not null sets it to an empty text. The name is kept as a pointer, so it must
    // outlive the scope; the callers pass string literals.
    void set(const char* name, const QByteArray& value) {
        saved_.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // Also runs when a failed check returns early from a test, so later tests see the old
    // environment. Entries are put back in the order they were recorded, which relies on each name
    // being set once per scope.
    ~EnvScope() {
        for (const auto& s : saved_) {
            if (s.wasSet)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }

private:
    struct Saved {
        const char* name;
        QByteArray value;
        // Tells a variable that was unset from one that was empty, so that the first is removed
        // again and not left behind as an empty one.
        bool wasSet;
    };
    QList<Saved> saved_;
};

// Returns a new worker that has not been started. Callers may still set proxy fields on it before
// they pass it to runWorker. The user and password come back as z1 and z2 in the body the tests
// expect.
TMyThread* loginWorker(const QString& url) {
    auto* w = new TMyThread;
    w->kind = rkLogin;
    w->url = url;
    w->user = "ana@x.es";
    w->password = "pw";
    return w;
}

}  // namespace

class TestServiceNetwork : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Starts tinyproxy on a free port, wanting Basic authentication as velmora / s3cret; the
    // port, or 0 when it did not start.
    quint16 startProxy(QProcess& proxy) {
        const quint16 port = freePort();
        const QString conf = dir.filePath("tinyproxy.conf");
        QFile f(conf);
        if (!f.open(QIODevice::WriteOnly)) return 0;
        f.write("Port " + QByteArray::number(port) +
                "\nListen 127.0.0.1\nTimeout 30\nMaxClients 4\n"
                "Allow 127.0.0.1\nBasicAuth velmora s3cret\nLogLevel Error\nLogFile \"" +
                dir.filePath("tinyproxy.log").toUtf8() + "\"\n");
        // Closing writes the buffered text to disk, which has to happen before tinyproxy reads its
        // configuration.
        f.close();
        // The -d option keeps tinyproxy in the foreground, so it stays the child process that
        // terminate() reaches at the end of the test.
        proxy.start("tinyproxy", {"-d", "-c", conf});
        if (!proxy.waitForStarted()) return 0;
        // A started process is not yet a listening one, so the port is probed until it accepts a
        // connection. Each of the 100 tries waits up to 100 ms to connect and then 50 ms more,
        // about 15 seconds at worst. A refused connection fails sooner, which brings the total
        // nearer 5 seconds.
        for (int i = 0; i < 100; ++i) {
            QTcpSocket probe;
            probe.connectToHost("127.0.0.1", port);
            if (probe.waitForConnected(100)) return port;
            QTest::qWait(50);
        }
        return 0;
    }

    // A certificate authority "testca" with a server certificate for 127.0.0.1, and an unrelated
    // authority "otherca", made once.
    void makeServerCertificates() {
        // Both TLS tests call this for each of their rows; the file server.pem marks the work as
        // done. A QVERIFY that fails in here marks the test as failed but returns from this
        // function alone, so the caller still goes on.
        if (QFile::exists(dir.filePath("server.pem"))) return;
        QFile ext(dir.filePath("ext.cnf"));
        QVERIFY(ext.open(QIODevice::WriteOnly));
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n");
        ext.close();
        QVERIFY(makeCertificates(dir.path(), "testca", true));
        QVERIFY(makeCertificates(dir.path(), "otherca", false));
    }

private Q_SLOTS:
    // Over plain HTTP the proxy's own refusal is the answer the worker gets, so its status is the
    // result. The first row has blanks, a tab and line ends around the credentials, which must be
    // trimmed before use.
    void proxyWithBasicAuthentication_data() {
        QTest::addColumn<QString>("proxyUser");
        QTest::addColumn<QString>("proxyPassword");
        QTest::addColumn<int>("result");
        QTest::newRow("credentials from the preferences, trimmed") << " velmora\t"
                                                                   << "s3cret \r\n"
                                                                   << 200;
        QTest::newRow("no credentials") << ""
                                        << "" << 407;
        QTest::newRow("wrong password") << "velmora"
                                        << "nope" << 401;  // tinyproxy's answer
    }
    void proxyWithBasicAuthentication() {
        QFETCH(QString, proxyUser);
        QFETCH(QString, proxyPassword);
        QFETCH(int, result);
        QProcess proxy;
        const quint16 port = startProxy(proxy);
        QVERIFY2(port, "tinyproxy did not start");

        // Plays the service behind the proxy and records what reaches it.
        RawListener listener;
        EnvScope env;
        env.set("http_proxy", "http://127.0.0.1:" + QByteArray::number(port));
        env.set("no_proxy", QByteArray());
        env.set("NO_PROXY", QByteArray());
        TMyThread* w = loginWorker(QString::fromLatin1(listener.url()));
        w->proxyUser = proxyUser;
        w->proxyPassword = proxyPassword;
        const WorkerRun run = runWorker(w);
        // The proxy is stopped before the first check, because a failed check returns from the
        // function at once.
        proxy.terminate();
        proxy.waitForFinished();

        QCOMPARE(run.resultCode, result);
        const auto ex = listener.exchanges();
        // An empty list in the refused rows shows that the status came from the proxy and that the
        // login data never reached the service.
        QCOMPARE(ex.size(), result == 200 ? 1 : 0);  // only an authorised request gets through
        if (result == 200)
            QCOMPARE(ex[0].body, QByteArray("{\"c\":\"O\",\"z1\":\"ana@x.es\",\"z2\":\"pw\"}"));
    }

    // The server is the same in both rows; what changes is the authority the worker trusts. The
    // 500 is not sent by the server, whose handler does not run in that row, but is the worker's
    // result for a failed connection.
    void tlsVerification_data() {
        QTest::addColumn<QString>("trusted");
        QTest::addColumn<int>("result");
        QTest::newRow("server's CA trusted") << "testca" << 200;
        QTest::newRow("unknown CA") << "otherca" << 500;
    }
    void tlsVerification() {
        QFETCH(QString, trusted);
        QFETCH(int, result);
        makeServerCertificates();
        httplib::SSLServer server(dir.filePath("server.pem").toLocal8Bit().constData(),
                                  dir.filePath("server.key").toLocal8Bit().constData());
        // Written on a server thread and read by the test after the join below, so it needs no
        // lock.
        QByteArray received;
        server.Post("/es/GQ2.ashx", [&](const httplib::Request& req, httplib::Response& res) {
            received = QByteArray::fromStdString(req.body);
            // A Secure cookie belongs to HTTPS connections; the successful row expects it among
            // the worker's cookies.
            res.set_header("Set-Cookie", "sid=tls1; Path=/; Secure");
            res.set_content("{\"e\":\"0\"}", "application/json");
        });
        // Binding before the thread starts makes the port known in time for the worker's address.
        const int port = server.bind_to_any_port("127.0.0.1");
        // From here to the join there must be no check that can return early: destroying a
        // std::thread that is still joinable ends the whole program.
        std::thread serving([&] { server.listen_after_bind(); });
        EnvScope env;
        // Removed so that SSL_CERT_FILE, set next, is the one variable of the two that names a
        // trusted authority.
        env.set("CURL_CA_BUNDLE", QByteArray());
        env.set("SSL_CERT_FILE", dir.filePath(trusted + ".pem").toLocal8Bit());
        // Without a proxy in the environment the worker connects to the test server directly.
        env.set("https_proxy", QByteArray());
        env.set("HTTPS_PROXY", QByteArray());
        const WorkerRun run =
            runWorker(loginWorker(QString("https://127.0.0.1:%1/es/GQ2.ashx").arg(port)));
        // listen_after_bind blocks its thread until the server is stopped, so stop() has to come
        // before join().
        server.stop();
        serving.join();

        QCOMPARE(run.resultCode, result);
        if (result == 200) {
            QCOMPARE(received, QByteArray("{\"c\":\"O\",\"z1\":\"ana@x.es\",\"z2\":\"pw\"}"));
            QCOMPARE(run.cookies->snapshot().size(), 1);
        } else {
            // The handshake fails before any HTTP is sent, so the login data must not have
            // arrived. The user is told exactly once.
            QVERIFY(received.isEmpty());
            QCOMPARE(run.eventsStartingWith("error:L:Login erróneo: 500").size(), 1);
        }
    }

    // The production path behind a company proxy: HTTPS through a proxy that wants a password.
    // The worker opens a tunnel (CONNECT) with the stored proxy credentials and verifies the
    // service's certificate end to end through it; the proxy never sees the request.
    void httpsThroughAuthenticatingProxy_data() {
        QTest::addColumn<QString>("proxyUser");
        QTest::addColumn<QString>("proxyPassword");
        QTest::addColumn<QString>("trusted");
        QTest::addColumn<int>("result");
        QTest::newRow("credentials, service's CA trusted") << " velmora"
                                                           << "s3cret\t"
                                                           << "testca" << 200;
        // Unlike over plain HTTP, a refusal by the proxy does not show up as 407 or 401: the
        // tunnel is never opened, there is no answer from the service, and the result is 500.
        QTest::newRow("no credentials") << ""
                                        << ""
                                        << "testca" << 500;
        QTest::newRow("wrong password") << "velmora"
                                        << "nope"
                                        << "testca" << 500;
        // The proxy accepts these credentials, so the failure comes from the certificate check
        // inside the tunnel.
        QTest::newRow("credentials, unknown CA") << "velmora"
                                                 << "s3cret"
                                                 << "otherca" << 500;
    }
    void httpsThroughAuthenticatingProxy() {
        QFETCH(QString, proxyUser);
        QFETCH(QString, proxyPassword);
        QFETCH(QString, trusted);
        QFETCH(int, result);
        makeServerCertificates();
        QProcess proxy;
        const quint16 proxyPort = startProxy(proxy);
        QVERIFY2(proxyPort, "tinyproxy did not start");

        httplib::SSLServer server(dir.filePath("server.pem").toLocal8Bit().constData(),
                                  dir.filePath("server.key").toLocal8Bit().constData());
        QByteArray received;
        server.Post("/es/GQ2.ashx", [&](const httplib::Request& req, httplib::Response& res) {
            received = QByteArray::fromStdString(req.body);
            res.set_header("Set-Cookie", "sid=tunnel1; Path=/; Secure");
            res.set_content("{\"e\":\"0\"}", "application/json");
        });
        const int port = server.bind_to_any_port("127.0.0.1");
        std::thread serving([&] { server.listen_after_bind(); });
        EnvScope env;
        env.set("CURL_CA_BUNDLE", QByteArray());
        env.set("SSL_CERT_FILE", dir.filePath(trusted + ".pem").toLocal8Bit());
        // The proxy's address is http although the service is https: the worker talks to the proxy
        // in the clear, and TLS runs inside the tunnel to the service.
        env.set("https_proxy", "http://127.0.0.1:" + QByteArray::number(proxyPort));
        env.set("HTTPS_PROXY", QByteArray());
        env.set("no_proxy", QByteArray());
        env.set("NO_PROXY", QByteArray());
        TMyThread* w = loginWorker(QString("https://127.0.0.1:%1/es/GQ2.ashx").arg(port));
        w->proxyUser = proxyUser;
        w->proxyPassword = proxyPassword;
        // Service and proxy must both stay up until the worker has finished; they are stopped
        // afterwards and before the checks.
        const WorkerRun run = runWorker(w);
        server.stop();
        serving.join();
        proxy.terminate();
        proxy.waitForFinished();

        QCOMPARE(run.resultCode, result);
        if (result == 200) {
            QCOMPARE(received, QByteArray("{\"c\":\"O\",\"z1\":\"ana@x.es\",\"z2\":\"pw\"}"));
            QCOMPARE(run.cookies->snapshot().size(), 1);
        } else {
            // Holds for the three failing rows alike: whether the tunnel or the certificate was
            // refused, the login body never reached the service.
            QVERIFY(received.isEmpty());
            QCOMPARE(run.eventsStartingWith("error:L:Login erróneo: 500").size(), 1);
        }
    }

    // Against the reference service, over HTTP and HTTPS: a request, an upload too, reuses the
    // connection of the previous one; after the service restarted, the kept connection is gone
    // and the next requests open a new one and get their answers.
    void connectionReuseAcrossServiceRestart_data() {
        QTest::addColumn<bool>("https");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }
    void connectionReuseAcrossServiceRestart() {
        QFETCH(bool, https);
        tests::DevServer server({.https = https});
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        QCOMPARE(server.addAccount("ana@velmora.test", "pw").exitCode, 0);
        EnvScope env;
        // The reference service has an authority of its own, which must be trusted for the https
        // row.
        env.set("CURL_CA_BUNDLE", server.caFile().toLocal8Bit());
        env.set("http_proxy", QByteArray());
        env.set("https_proxy", QByteArray());
        env.set("HTTPS_PROXY", QByteArray());
        // Read once and used in both rounds, so the service has to come back at the same address
        // after the restart. The paths are appended without a slash, so the address must end in
        // one.
        const QByteArray base = server.baseUrl().toUtf8();
        const QByteArray content(300000, 'v');
        QFile file(dir.filePath("restart.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        service::TransferControl control;
        // The body lives on the lambda's stack and the request holds just a pointer to it, so it
        // must stay in scope until performPost returns. cookiesOut asks for the cookies that the
        // uploads send later.
        auto login = [&] {
            service::MemoryBody body(service::loginBody("ana@velmora.test", "pw"));
            service::PostRequest r;
            r.url = base + "GQ2.ashx";
            r.contentType = service::jsonContentType;
            r.body = &body;
            r.cookiesIn = QList<QByteArray>();
            r.cookiesOut = true;
            return service::performPost(r, control);
        };
        auto upload = [&](const QList<QByteArray>& cookies) {
            service::UploadFileBody body;
            if (!body.open(file.fileName())) return service::PostResult();
            // The same boundary has to go into the envelope and the content type, since the
            // receiver splits the body by the one named in the header. A new one is made for each
            // upload.
            const QByteArray boundary = service::randomUploadBoundary();
            body.setEnvelope(service::uploadEnvelope(boundary, service::newUploadGuid(),
                                                     file.fileName().toUtf8(), QByteArray()));
            service::PostRequest r;
            r.url = base + "up4.ashx";
            r.contentType = service::uploadContentType(boundary);
            r.body = &body;
            r.cookiesIn = cookies;
            return service::performPost(r, control);
        };

        // Each round sends five requests, three logins and two uploads, and expects a single new
        // connection, opened by the first login.
        for (int round = 0; round < 2; ++round) {
            if (round == 1) QVERIFY(server.restart());
            const service::PostResult first = login();
            QCOMPARE(first.status, 200);
            // In the second round the kept connection was closed by the restart. The login must
            // notice this, open one new connection and still succeed, without an error reaching
            // the caller.
            QCOMPARE(first.connectionsOpened, 1);
            const service::PostResult in = login();  // on the same connection
            QCOMPARE(in.status, 200);
            QVERIFY2(in.body.contains("\"e\":\"0\""), in.body.constData());
            QCOMPARE(in.connectionsOpened, 0);
            for (int i = 0; i < 2; ++i) {  // still on the same connection
                const service::PostResult up = upload(in.cookies);
                QVERIFY2(up.outcome == service::PostResult::Answered, qPrintable(up.error));
                QCOMPARE(up.status, 200);
                QVERIFY2(up.body.contains("\"e\":\"0\""), up.body.constData());
                QCOMPARE(up.connectionsOpened, 0);
            }
            // A login after the uploads still finds the connection usable, so a large body leaves
            // nothing behind that would force a new one.
            QCOMPARE(login().connectionsOpened, 0);
        }
        // Two uploads in each of two rounds make four lines, although name and content are the
        // same each time; the files from before the restart are still listed. Trimming removes the
        // last line end, which would otherwise count as a fifth, empty entry.
        QCOMPARE(
            server.admin({"list-files", "ana@velmora.test"}).output.trimmed().split('\n').size(),
            4);
    }
};

// The QCoreApplication created here is enough for the processes and sockets the tests use.
QTEST_GUILESS_MAIN(TestServiceNetwork)
#include "test_service_network.moc"
