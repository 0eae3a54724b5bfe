// TMyThread against a raw loopback listener: exact request bytes of every kind, the Expect/100
// exchange, answer and failure paths, cancel, pause/resume and file faults of uploads.

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cstdio>

#include "raw_listener.h"
#include "trelvan/core/taken_file.h"
#include "trelvan/service/machine_description.h"
#include "trelvan/service/request_bodies.h"
#include "worker_run.h"

using service::SessionCookies;

namespace {

// At namespace scope so that it is constructed before main() builds the test object and destroyed
// after main() returns. No test body runs outside its lifetime.
const service::HttpGlobal httpGlobal;
// The machine id given to each worker in jsonRequests. The expected bodies use it with the disk
// suffix appended: as plain text in the register body, and as the start of the hashed text in
// session 2.
const char* machineText = "PC01Windows:2.6.1.7601.148:21474836480A1B2C3D";

// Builds the whole request head, from the request line to the blank line. The tests compare it for
// equality, so an added, missing or reordered header fails them. The port comes from the listener
// because it is part of the Host header. With an empty cookie the Cookie line is left out
// altogether rather than sent without a value.
QByteArray expectedHead(const RawListener& l, const char* path, const QByteArray& type,
                        qint64 length, const QByteArray& cookie = {}) {
    return "POST " + QByteArray(path) +
           " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(l.port()) +
           "\r\nUser-Agent: Mozilla/4.0 (compatible; TrelvanWIN)\r\nAccept: */*\r\n" +
           (cookie.isEmpty() ? QByteArray() : "Cookie: " + cookie + "\r\n") +
           "Content-Type: " + type +
           "\r\nExpect: 100-continue\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
}

// Gets a port with no listener behind it: a RawListener takes one, the number is read, and the
// listener is deleted before the function returns. A request to that port then fails without any
// answer. The port must be read before the delete.
quint16 closedPort() {
    RawListener* l = new RawListener;
    const quint16 p = l->port();
    delete l;
    return p;
}

// The seed is fixed, so a given length yields the same bytes on each call and a failure can be
// repeated. A shorter result is a prefix of a longer one: the 1000-byte contents equal the first
// 1000 bytes of the 300000-byte one.
QByteArray randomBytes(qsizetype n) {
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator r(7);
    // bounded(256) yields 0 to 255, so the content is binary and not just text. The loop also
    // fills the whole array, which starts out uninitialized.
    for (qsizetype i = 0; i < n; ++i) b[i] = char(r.bounded(256));
    return b;
}

}  // namespace

// Checks a worker from both ends of the connection. The usual path is to script a RawListener,
// fill in a heap-allocated TMyThread and hand it to runWorker(), which returns a WorkerRun with
// the result code, the answer and the events in order. The test then compares that record with
// listener.exchanges(), the requests as they arrived. Workers delete themselves, so results are
// read from the WorkerRun and not from the worker pointer afterwards. The temporary directory is
// shared by all tests of the object.
class TestHttpWorker : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Returns the full path in the temporary directory. WriteOnly truncates an existing file, so a
    // second call with the same name replaces the content but keeps the same file; the "edited"
    // row of onlyTheFileTakenInIsOpened needs just that. The QFile closes on return, so the data
    // is written out before a worker opens the path.
    QString writeFile(const QString& name, const QByteArray& content) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return f.fileName();
    }

    // Returns a worker that is filled in but not started, so a caller can still set cookies, set
    // takenFile or pause it before runWorker() takes it over. An empty folder means the upload
    // carries no "f" part.
    TMyThread* uploadWorker(const QByteArray& url, const QString& path,
                            const QString& folder = {}) {
        auto* w = new TMyThread;
        w->kind = rkUpload;
        w->url = QString::fromLatin1(url);
        w->fileName = path;
        w->folderId = folder;
        return w;
    }

private Q_SLOTS:
    // Each row gives the exact JSON body and the trace line expected for one request kind. The %1
    // in the trace stands for the one field that differs from run to run; jsonRequests() fills it
    // in. The values of a row must follow the order and types of the columns.
    void jsonRequests_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("commandBody");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("trace");
        // Read from the machine that runs the test, so the expected register and session 2 bodies
        // are computed here and not written as constants.
        const QByteArray suffix = machine::getDiskSuffix(machine::_getFirstDrive());
        // The password p"w\d covers JSON escaping: the quote must arrive as \" and the backslash
        // as \\. The C++ literal doubles each of these once more.
        QTest::newRow("login") << int(rkLogin) << ""
                               << ""
                               << QByteArray(
                                      "{\"c\":\"O\",\"z1\":\"ana@x.es\",\"z2\":\"p\\\"w\\\\d\"}")
                               << "LOGIN>%1 - [ana@x.es] - 200 - ";
        QTest::newRow("register") << int(rkRegister) << ""
                                  << ""
                                  << QByteArray("{\"c\":\"O26\",\"t1\":\"0A1B2C3D\",\"t2\":\"") +
                                         machineText + suffix +
                                         "\",\"ap\":\"Trelvan\",\"dd\":\"PC01\",\"d1\":\"WIN_129\","
                                         "\"z1\":\"ana@x.es\",\"z2\":\"p\\\"w\\\\d\"}"
                                  << "REG>%1 - 200 - ";
        QTest::newRow("session 1")
            << int(rkSession1) << ""
            << "" << QByteArray("{\"c\":\"O28\",\"t1\":\"0A1B2C3D\"}") << "SESS1>%1 - 200 - ";
        // The "ft" value is the SHA-256, in hex, of machine id, disk suffix and session value
        // joined without separators. Changing the order of the three changes the hash.
        QTest::newRow("session 2") << int(rkSession2) << ""
                                   << ""
                                   << "{\"c\":\"O27\",\"ft\":\"" +
                                          service::Sha256Hex(machineText + suffix + "v-42") + "\"}"
                                   << "SESS2>%1 - 200 - ";
        // With no commandBody the worker wraps the command code itself: 001a becomes {"c":"001a"}.
        // The next row sets both fields, and there commandBody goes out unchanged while the code
        // 001a does not appear in the body at all.
        QTest::newRow("command code") << int(rkCommand) << "001a"
                                      << "" << QByteArray("{\"c\":\"001a\"}") << "CMD>%1 - 200 - ";
        QTest::newRow("command body")
            << int(rkCommand) << "001a"
            << "{\"c\":\"9f\",\"x\":[\"1\"]}" << QByteArray("{\"c\":\"9f\",\"x\":[\"1\"]}")
            << "CMD>%1 - 200 - ";
    }
    void jsonRequests() {
        QFETCH(int, kind);
        QFETCH(QString, command);
        QFETCH(QString, commandBody);
        QFETCH(QByteArray, body);
        QFETCH(QString, trace);
        RawListener listener({{RawListener::ok("{\"e\":\"0\"}\n{x}")}});
        auto* w = new TMyThread;
        // The fields of all JSON kinds are set whatever the row's kind is. The exact body
        // comparison therefore also shows that a request does not carry fields of another kind,
        // such as a device id in a login.
        w->kind = TRequestKind(kind);
        w->url = QString::fromLatin1(listener.url());
        w->user = "ana@x.es";
        w->password = "p\"w\\d";
        w->deviceId = "0A1B2C3D";
        w->machineId = machineText;
        w->computerName = "PC01";
        w->clientTag = "WIN_129";
        w->sessionValue = "v-42";
        w->command = command;
        w->commandBody = commandBody;
        // The jar is empty, so the expected head is built without a Cookie line.
        w->cookies = std::make_shared<SessionCookies>();
        const WorkerRun run = runWorker(w);

        const auto ex = listener.exchanges();
        QCOMPARE(ex.size(), 1);
        QCOMPARE(ex[0].head,
                 expectedHead(listener, "/es/GQ2.ashx", "application/json", body.size()));
        QCOMPARE(ex[0].body, body);
        QCOMPARE(ex[0].bodyBeforeContinue, 0);  // the body waited for "100 Continue"
        QCOMPARE(run.resultCode, 200);
        // The answer is handed on line by line, each line ended with CR LF: the "\n" in the middle
        // becomes "\r\n", and the last line, which had no line end, gets one too.
        QCOMPARE(run.responseBody, QString("{\"e\":\"0\"}\r\n{x}\r\n"));
        QCOMPARE(run.events.size(), 2);
        const QString line = run.events[0].mid(QString("status:Memo2:").size());
        QVERIFY2(run.events[0].startsWith("status:Memo2:"), qPrintable(run.events[0]));
        // Takes the text between the first '>' and the first " - ", the part of the trace that
        // cannot be known beforehand. It only has to be non-empty; it is then put into the row's
        // pattern, so the rest of the line is still compared exactly.
        const QString t = line.mid(line.indexOf('>') + 1).section(" - ", 0, 0);
        QVERIFY(!t.isEmpty());
        QCOMPARE(line, trace.arg(t));
        QCOMPARE(run.events[1], QString("completed"));
        QVERIFY(run.slotHeldInHandler);
        QVERIFY(run.slotEmptyAfterwards);
    }

    // The rows vary one thing at a time: no folder against a folder, an empty file, and a name
    // with characters that would break a header line.
    void upload_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("nameInHeader");  // as the filename parameter carries it
        QTest::newRow("file, no folder") << randomBytes(300000) << ""
                                         << "factura 1.pdf" << QByteArray("factura 1.pdf");
        QTest::newRow("file, folder") << randomBytes(1000) << "4711"
                                      << "factura 1.pdf" << QByteArray("factura 1.pdf");
        QTest::newRow("empty file") << QByteArray() << "4711"
                                    << "factura 1.pdf" << QByteArray("factura 1.pdf");
        // Quotes and line breaks are percent-escaped in the filename parameter: " becomes %22, CR
        // becomes %0D and LF becomes %0A. Left as they are, the quote would end the parameter
        // early and the CR LF would start a header line of its own. The ñ stays as its UTF-8
        // bytes.
        QTest::newRow("line break and quotes in the name")
            << randomBytes(1000) << "" << QString::fromUtf8("acta \"1\"\r\nX-Evil: ñ.pdf")
            << QByteArray("acta %221%22%0D%0AX-Evil: ñ.pdf");
    }
    void upload() {
        QFETCH(QByteArray, content);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QByteArray, nameInHeader);
        RawListener listener;
        const QString path = writeFile(name, content);
        const WorkerRun run = runWorker(uploadWorker(listener.url("/es/up4.ashx"), path, folder));

        const auto ex = listener.exchanges();
        QCOMPARE(ex.size(), 1);
        // The boundary cannot be predicted, so it is read from the request. The pattern still
        // fixes its form: twelve upper-case hex digits followed by the constant ending.
        const QRegularExpressionMatch b =
            QRegularExpression(
                "Content-Type: multipart/form-data, boundary=([0-9A-F]{12}_velmora_boundary)\r\n")
                .match(QString::fromLatin1(ex[0].head));
        QVERIFY2(b.hasMatch(), ex[0].head.constData());
        const QByteArray boundary = b.captured(1).toLatin1();
        // The upload id is read back in the same way. Only the first 200 bytes are searched, which
        // keeps the binary file content of the large row out of the pattern match.
        const QRegularExpressionMatch g =
            QRegularExpression("name=\"NeatUpload_(\\{[0-9A-F-]{36}\\})-inputFile\"")
                .match(QString::fromLatin1(ex[0].body.left(200)));
        QVERIFY(g.hasMatch());
        // With the boundary and id known, the same envelope can be built again: head is what
        // precedes the file content and tail is what follows it. Comparing against it checks the
        // whole body byte for byte. The literal checks further down spell out the pieces, so they
        // hold independently of uploadEnvelope().
        const service::UploadEnvelope e = service::uploadEnvelope(
            boundary, g.captured(1).toLatin1(), path.toUtf8(), folder.toUtf8());
        QCOMPARE(ex[0].head,
                 expectedHead(listener, "/es/up4.ashx", "multipart/form-data, boundary=" + boundary,
                              e.bodyLength(content.size())));
        QVERIFY(ex[0].body == e.head + content + e.tail);
        // The header line as sent, escaped; the t part carries the name as it is.
        QVERIFY(ex[0]
                    .body.left(e.head.size())
                    .endsWith("\"; filename=\"" + QFile::encodeName(dir.path()) + '/' +
                              nameInHeader +
                              "\"\r\nContent-Type: Application/octet-string\r\n\r\n"));
        // After the content come the "t" part with the plain file name, then the "f" part only if
        // a folder was given, then the closing boundary with its final two dashes.
        QVERIFY(ex[0].body.endsWith(
            "name=\"t\"\r\n\r\n" + name.toUtf8() +
            (folder.isEmpty()
                 ? QByteArray()
                 : "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\n" +
                       folder.toUtf8()) +
            "\r\n--" + boundary + "--\r\n"));
        QCOMPARE(ex[0].bodyBeforeContinue, 0);

        QCOMPARE(run.resultCode, 200);
        QCOMPARE(run.fileSize, content.size());
        // The order matters: name, size and the idle reset are reported before any progress or
        // status. The comparison stops at three events because the number of progress events is
        // not fixed.
        QCOMPARE(
            run.events.mid(0, 3),
            (QStringList{"name:" + name, "size:" + QString::number(content.size()), "idle:0"}));
        QVERIFY(run.events.last() == "completed");
        const QStringList status = run.eventsStartingWith("status:");
        QCOMPARE(status.size(), 1);
        QVERIFY(status[0].startsWith("status:Memo1:ShowStatus>"));
        QVERIFY(run.progressCount >= 1);
        // bytesSent counts the whole body, envelope included, while fileSize is the file alone.
        // For the 1000-byte file the two therefore differ by the length of head plus tail, and the
        // check below allows the last percentage to be above 100.
        QCOMPARE(run.bytesSent, e.bodyLength(content.size()));
        const QString progress = run.eventsStartingWith("progress:").value(0);
        QVERIFY2(progress.contains("-HR_WriteCount-"), qPrintable(progress));
        if (content.isEmpty()) {
            QCOMPARE(run.lastPercent, -1);  // no percentage while the size is 0
            QVERIFY(progress.endsWith('|'));
        } else {
            QVERIFY(run.lastPercent >= 100);
        }
    }

    // Any status is an answer: 404 runs ShowStatus and a command stores the answer's cookies,
    // which the next upload sends; a login keeps its cookies in a jar of its own.
    void notFoundIsAnAnswerAndCookiesTravel() {
        // The answers are used in the order of the requests, so the command, the upload and the
        // login must run in this sequence; exchanges 0, 1 and 2 below refer to them.
        RawListener listener(
            {{RawListener::ok("nope",
                              "Set-Cookie: s=new1; Path=/\r\nSet-Cookie: t=new2; Path=/\r\n", 404),
              RawListener::ok(), RawListener::ok("{}", "Set-Cookie: mine=1; Path=/\r\n")}});
        auto jar = std::make_shared<SessionCookies>();
        // One cookie line in the Netscape format that curl uses, split by tabs: domain, subdomain
        // flag, path, secure flag, expiry, name, value. An expiry of 0 marks a session cookie, and
        // this line is sent as old=x.
        jar->replace({"127.0.0.1\tFALSE\t/\tFALSE\t0\told\tx"});

        auto* cmd = new TMyThread;
        cmd->kind = rkCommand;
        cmd->command = "0x1";
        cmd->url = QString::fromLatin1(listener.url());
        cmd->cookies = jar;
        const WorkerRun c = runWorker(cmd);
        QCOMPARE(c.resultCode, 404);
        QCOMPARE(c.responseBody, QString("nope\r\n"));
        QVERIFY(c.eventsStartingWith("status:Memo2:CMD>").size() == 1);
        QVERIFY(c.eventsStartingWith("error:").isEmpty());
        QVERIFY(listener.exchanges()[0].head.contains("\r\nCookie: old=x\r\n"));
        // The preset cookie plus the two from the 404 answer: new cookies are added to the jar and
        // do not push out the old one.
        QCOMPARE(jar->snapshot().size(), 3);

        const WorkerRun u = runWorker([&] {
            auto* w = uploadWorker(listener.url("/es/up4.ashx"), writeFile("u.bin", "abc"));
            w->cookies = jar;
            return w;
        }());
        QCOMPARE(u.resultCode, 200);
        const QByteArray head = listener.exchanges()[1].head;
        // Each cookie is looked for separately because their order in the header is not part of
        // what this test fixes.
        QVERIFY2(head.contains("Cookie: ") && head.contains("s=new1") && head.contains("t=new2") &&
                     head.contains("old=x"),
                 head.constData());

        auto* login = new TMyThread;
        login->kind = rkLogin;
        login->url = QString::fromLatin1(listener.url());
        // The shared jar is handed over on purpose. The checks below show that a login neither
        // sends it nor writes to it: the run ends with a different jar holding only "mine", and
        // this one still has its three cookies.
        login->cookies = jar;
        const WorkerRun l = runWorker(login);
        QVERIFY(!listener.exchanges()[2].head.contains("Cookie:"));  // a login sends none
        QVERIFY(l.cookies != jar);
        QCOMPARE(l.cookies->snapshot().size(), 1);
        QVERIFY(l.cookies->snapshot()[0].endsWith("\tmine\t1"));
        QCOMPARE(jar->snapshot().size(), 3);
    }

    // Step 1's answer scopes the session cookie as the service likes; the jar still goes whole
    // with step 2, every command and the upload to up4.ashx.
    void scopedCookiesTravelWithEveryRequest_data() {
        QTest::addColumn<QByteArray>("setCookie");
        // By the usual cookie rules this path would keep the cookie away from /es/up4.ashx, yet
        // the upload must carry it.
        QTest::newRow("path of the command endpoint")
            << QByteArray("sid=s1; Path=/es/GQ2.ashx; HttpOnly");
        // The path matches none of the requests made here, and Max-Age turns the session cookie
        // into one with an expiry time. Both must leave sending unaffected.
        QTest::newRow("another path, with a lifetime")
            << QByteArray("sid=s1; Path=/elsewhere/; Max-Age=3600");
        // A Secure cookie is normally held back on an unencrypted connection, which is what the
        // loopback listener offers.
        QTest::newRow("Secure on plain http") << QByteArray("sid=s1; Path=/es/; Secure");
    }
    // Runs session 1, session 2 and an upload on one jar. Session 1 is given no jar; the one it
    // ends with is taken from its WorkerRun and passed on. The second answer adds a cookie with
    // yet another path, so the upload has to send two cookies, neither chosen by path.
    void scopedCookiesTravelWithEveryRequest() {
        QFETCH(QByteArray, setCookie);
        RawListener listener(
            {{RawListener::ok("{\"e\":\"0\",\"v\":\"1\"}", "Set-Cookie: " + setCookie + "\r\n"),
              RawListener::ok("{\"e\":\"0\"}", "Set-Cookie: more=2; Path=/nowhere/\r\n"),
              RawListener::ok()}});
        auto* step1 = new TMyThread;
        step1->kind = rkSession1;
        step1->deviceId = "0A1B2C3D";
        step1->url = QString::fromLatin1(listener.url());
        const WorkerRun s1 = runWorker(step1);
        QCOMPARE(s1.resultCode, 200);
        QCOMPARE(s1.cookies->snapshot().size(), 1);

        auto* step2 = new TMyThread;
        step2->kind = rkSession2;
        step2->url = QString::fromLatin1(listener.url());
        step2->cookies = s1.cookies;
        QCOMPARE(runWorker(step2).resultCode, 200);
        // The Cookie header stands where it always stood in the request.
        QCOMPARE(listener.exchanges()[1].head,
                 expectedHead(listener, "/es/GQ2.ashx", "application/json",
                              service::session2Body(QByteArray(64, '0')).size(), "sid=s1"));

        const WorkerRun up = runWorker([&] {
            auto* w = uploadWorker(listener.url("/es/up4.ashx"), writeFile("scoped.bin", "abc"));
            w->cookies = s1.cookies;
            return w;
        }());
        QCOMPARE(up.resultCode, 200);
        // The cookies are joined with "; " in the order they were received.
        QVERIFY2(listener.exchanges()[2].head.contains("\r\nCookie: sid=s1; more=2\r\n"),
                 listener.exchanges()[2].head.constData());
    }

    // The order of a worker slot, as the main window's chains need it: the handler runs while the
    // slot holds its worker; the slot empties; the handler's next step may fill it again. A worker
    // the slot no longer holds leaves the slot alone when it completes.
    void workerSlotOrder() {
        // No service is needed here: a refused connection also ends in a completion, and quickly,
        // which is all the slot reacts to.
        const QString url = QString("http://127.0.0.1:%1/es/GQ2.ashx").arg(closedPort());
        auto newWorker = [&](const QString& command) {
            auto* w = new TMyThread;
            w->command = command;
            w->url = url;
            return w;
        };
        service::WorkerSlot slot;
        QStringList seen;
        TMyThread* second = newWorker("second");
        // The handler runs first and returns the follow-up step, which the slot calls after it has
        // let go of the worker. That gives "first held", "empty", "second held". Starting the
        // second worker inside the handler itself would happen while the slot is still occupied.
        slot.start(newWorker("first"), [&](TMyThread& done) -> service::WorkerSlot::Then {
            seen << done.command + (slot.get() == &done ? " held" : " not held");
            // Runs after the handler has returned, so it uses only locals of the test, which live
            // until the wait below is over, and not the finished worker passed as done.
            return [&] {
                seen << (slot.isEmpty() ? "empty" : "busy");
                slot.start(second, [&](TMyThread& next) -> service::WorkerSlot::Then {
                    seen << next.command + (slot.get() == &next ? " held" : " not held");
                    return {};
                });
            };
        });
        QVERIFY(QTest::qWaitFor([&] { return seen.size() == 3; }, 30000));
        QCOMPARE(seen, (QStringList{"first held", "empty", "second held"}));
        QVERIFY(slot.isEmpty());

        // Replaced before it completed: its completion does not empty the slot of its successor.
        QPointer<TMyThread> stale = newWorker("stale");
        bool staleDone = false;
        slot.start(stale, [&](TMyThread&) -> service::WorkerSlot::Then {
            staleDone = true;
            return {};
        });
        TMyThread* current = newWorker("current");
        slot.hold(current, {});  // not started: it stays in the slot
        // The replaced worker still runs to its end and its own handler is still called. Waiting
        // for its deletion as well makes sure that its late clean-up has happened before the slot
        // is checked.
        QVERIFY(QTest::qWaitFor([&] { return staleDone && stale.isNull(); }, 30000));
        QCOMPARE(slot.get(), current);
        delete current;  // a worker that goes without completing leaves the slot empty
        QVERIFY(slot.isEmpty());
    }

    // Successive requests, each by a worker of its own, travel on one connection while the
    // service keeps it open; each is still exactly the request it always was: nothing of the
    // previous one (cookie, body, headers) stays behind; an upload too, and the request after it.
    void successiveRequestsShareOneConnection() {
        RawListener::Behaviour keep;
        keep.keepAlive = true;
        keep.answers = {keptAliveAnswer("{\"e\":\"0\"}", "Set-Cookie: s=1; Path=/\r\n")};
        RawListener listener(keep);
        auto jar = std::make_shared<SessionCookies>();

        auto* cmd = new TMyThread;
        cmd->kind = rkCommand;
        cmd->command = "0x1";
        cmd->url = QString::fromLatin1(listener.url());
        cmd->cookies = jar;
        QCOMPARE(runWorker(cmd).resultCode, 200);

        // No jar is set. The login follows a command on the same connection, so anything left over
        // from that request would show up in its head.
        auto* login = new TMyThread;
        login->kind = rkLogin;
        login->url = QString::fromLatin1(listener.url());
        login->user = "ana@x.es";
        login->password = "pw";
        QCOMPARE(runWorker(login).resultCode, 200);
        QCOMPARE(listener.connections(), 1);

        const QByteArray content = randomBytes(200000);
        const QString path = writeFile("kept.bin", content);
        const WorkerRun up = runWorker([&] {
            auto* w = uploadWorker(listener.url("/es/up4.ashx"), path);
            w->cookies = jar;
            return w;
        }());
        QCOMPARE(up.resultCode, 200);
        auto* after = new TMyThread;
        after->kind = rkCommand;
        after->command = "0x2";
        after->url = QString::fromLatin1(listener.url());
        after->cookies = jar;
        QCOMPARE(runWorker(after).resultCode, 200);
        QCOMPARE(listener.connections(), 1);

        const auto ex = listener.exchanges();
        QCOMPARE(ex.size(), 4);
        // The length is taken from the exchange itself, so this compares the other headers. No
        // Cookie line is expected, as the jar was still empty at the first request.
        QCOMPARE(ex[0].head, expectedHead(listener, "/es/GQ2.ashx", "application/json",
                                          ex[0].contentLength, ""));
        const QByteArray loginBody = service::loginBody("ana@x.es", "pw");
        // The command's cookie string is not sent with the login that follows.
        QCOMPARE(ex[1].head,
                 expectedHead(listener, "/es/GQ2.ashx", "application/json", loginBody.size()));
        QCOMPARE(ex[1].body, loginBody);
        QCOMPARE(ex[1].bodyBeforeContinue, 0);
        QVERIFY2(ex[2].head.contains("\r\nCookie: s=1\r\n"), ex[2].head.constData());
        QVERIFY(ex[2].head.contains("\r\nExpect: 100-continue\r\n"));
        QCOMPARE(ex[2].bodyBeforeContinue, 0);
        QVERIFY(ex[2].complete);
        QVERIFY(ex[2].body.contains(content));
        // The cookie set by the first answer is in the jar that the first and last commands share,
        // so it goes out here although a login without it came in between.
        QCOMPARE(ex[3].head, expectedHead(listener, "/es/GQ2.ashx", "application/json",
                                          ex[3].contentLength, "s=1"));
        QCOMPARE(ex[3].body, service::commandRequestBody("0x2", QByteArray()));
    }

    // A kept connection that the service has closed meanwhile (its keep-alive wait ran out, it
    // restarted), or a transfer cancelled midway, does not break the next request.
    void nextRequestAfterClosedOrCancelledConnection_data() {
        QTest::addColumn<bool>("cancelFirst");
        QTest::newRow("service closed the idle connection") << false;
        QTest::newRow("upload cancelled midway") << true;
    }
    // Both rows leave the first connection unusable, one after a finished upload and one after a
    // broken one. The second upload must then open a new connection and still deliver its whole
    // body.
    void nextRequestAfterClosedOrCancelledConnection() {
        QFETCH(bool, cancelFirst);
        RawListener::Behaviour keep;
        keep.keepAlive = true;
        keep.answers = {keptAliveAnswer()};
        RawListener listener(keep);
        const QByteArray content = randomBytes(100000);
        const QString path = writeFile("next.bin", content);
        if (cancelFirst) {
            TMyThread* w = uploadWorker(listener.url("/es/up4.ashx"), path);
            // Paused before it starts, so the body is held back and the cancel is sure to find the
            // transfer unfinished.
            w->pauseTransfer();
            QElapsedTimer t;
            t.start();
            const WorkerRun first = runWorker(w, [&](TMyThread* worker, WorkerRun&) {
                // Called repeatedly while the worker runs. It cancels only once a connection
                // exists and half a second has passed, so that the request is under way and not
                // still being set up.
                if (listener.connections() > 0 && t.elapsed() > 500) worker->Cancel();
            });
            QCOMPARE(first.resultCode, 849);
        } else {
            QCOMPARE(runWorker(uploadWorker(listener.url("/es/up4.ashx"), path)).resultCode, 200);
            listener.closeIdleConnection();
        }
        const WorkerRun next = runWorker(uploadWorker(listener.url("/es/up4.ashx"), path));
        QCOMPARE(next.resultCode, 200);
        // Waits for the count instead of comparing at once, since the listener may record an
        // exchange slightly after the worker is done. The cancelled upload counts as an exchange
        // as well, so both rows expect two.
        QTRY_COMPARE(listener.exchanges().size(), 2);
        // The counter covers this request's body once; nothing from the first upload is added to
        // it.
        QCOMPARE(next.bytesSent, listener.exchanges().last().contentLength);
        QCOMPARE(listener.connections(), 2);
        const auto last = listener.exchanges().last();
        QVERIFY(last.complete);
        QVERIFY(last.body.contains(content));
        QCOMPARE(last.bodyBeforeContinue, 0);
    }

    // The expected event is the error letter and message, a '|', then the trace with %1 for its
    // variable field. An empty string means that no error event may appear at all, which is the
    // case for an upload.
    void noAnswer_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("event");
        QTest::newRow("login") << int(rkLogin)
                               << "error:L:Login erróneo: 500|LOGIN_ERR>%1 - 500 - ";
        QTest::newRow("register") << int(rkRegister)
                                  << "error:R:Reg erróneo: 500|REG_ERR>%1 - 500 - ";
        QTest::newRow("session 1")
            << int(rkSession1) << "error:S:Sess1 erróneo: 500|SESS1_ERR>%1 - 500 - ";
        QTest::newRow("session 2")
            << int(rkSession2) << "error:S:Sess2 erróneo: 500|SESS2_ERR>%1 - 500 - ";
        // The command code appears in both the message and the trace label, and this trace ends
        // right after the code, without the closing " - " of the others.
        QTest::newRow("command") << int(rkCommand)
                                 << "error:C:Command 0x1 erróneo: 500|CMD_0x1>%1 - 500";
        QTest::newRow("upload: no trace, no log") << int(rkUpload) << "";
    }
    void noAnswer() {
        QFETCH(int, kind);
        QFETCH(QString, event);
        auto* w = new TMyThread;
        w->kind = TRequestKind(kind);
        w->command = "0x1";
        const QString fileName = writeFile("n.bin", "x");
        w->fileName = fileName;
        // The connection is refused, so the 500 below was sent by no service: it is the code the
        // worker itself reports when there is no answer.
        w->url = QString("http://127.0.0.1:%1/es/GQ2.ashx").arg(closedPort());
        const WorkerRun run = runWorker(w);  // the worker deletes itself
        QCOMPARE(run.resultCode, 500);
        const QStringList errors = run.eventsStartingWith("error:");
        QVERIFY(run.eventsStartingWith("status:").isEmpty());
        QVERIFY(run.events.last() == "completed");
        if (event.isEmpty()) {
            QVERIFY(errors.isEmpty());
            // The file opened: a transport failure is not reported as a file error.
            QCOMPARE(run.responseBody, QString());
            return;
        }
        QCOMPARE(errors.size(), 1);
        // Cuts out the variable field after the first '>' up to the next " - " and puts it into
        // the row's pattern, so everything else in the event is compared exactly.
        const QString t = errors[0].section('>', 1).section(" - ", 0, 0);
        QCOMPARE(errors[0], event.arg(t));
    }

    void cancel_data() {
        QTest::addColumn<bool>("upload");
        QTest::newRow("command waiting for its answer") << false;
        QTest::newRow("paused upload") << true;
    }
    // A cancel must end a worker that would otherwise sit waiting: a command whose answer never
    // comes, or an upload whose body is held. Both end with 849, but only the command reports an
    // error event.
    void cancel() {
        QFETCH(bool, upload);
        RawListener::Behaviour hold;
        hold.neverAnswer = true;
        RawListener listener(hold);
        TMyThread* w;
        if (upload) {
            w = uploadWorker(listener.url("/es/up4.ashx"), writeFile("c.bin", randomBytes(1000)));
            w->pauseTransfer();
        } else {
            w = new TMyThread;
            w->kind = rkCommand;
            w->command = "0x1";
            w->url = QString::fromLatin1(listener.url());
        }
        QElapsedTimer t;
        t.start();
        const WorkerRun run = runWorker(w, [&](TMyThread* worker, WorkerRun&) {
            if (listener.connections() > 0 && t.elapsed() > 500) worker->Cancel();
        });
        QCOMPARE(run.resultCode, 849);
        // The listener never answers, so finishing well within ten seconds shows that the cancel
        // ended the wait.
        QVERIFY(t.elapsed() < 10000);
        QCOMPARE(run.eventsStartingWith("error:").size(), upload ? 0 : 1);
    }

    void vanishedFile() {
        RawListener listener;
        // The folder "gone" is never created, so opening fails. The worker has reported the name
        // by then but no size, and with zero connections the failure comes before any network
        // traffic.
        const QString path = dir.filePath("gone/away.pdf");
        const WorkerRun run = runWorker(uploadWorker(listener.url("/es/up4.ashx"), path));
        QCOMPARE(run.resultCode, -50);
        QCOMPARE(run.responseBody, "File error: " + path);
        QCOMPARE(run.events, (QStringList{"name:away.pdf", "completed"}));
        QCOMPARE(listener.connections(), 0);
    }

    // Only the file the intake took in is opened: another file moved to its path, or a link put
    // in its place (even to the same file), is a file error before anything is sent.
    void onlyTheFileTakenInIsOpened_data() {
        QTest::addColumn<QString>("swap");
        QTest::addColumn<int>("resultCode");
        QTest::newRow("unchanged") << "none" << 200;
        QTest::newRow("edited in place since") << "edited" << 200;
        QTest::newRow("another file moved over it") << "moved" << -50;
        QTest::newRow("a link in its place") << "link" << -50;
    }
    void onlyTheFileTakenInIsOpened() {
        QFETCH(QString, swap);
        QFETCH(int, resultCode);
        RawListener listener({{RawListener::ok("{\"e\":\"0\"}")}});
        const QString path = writeFile("taken.pdf", "taken in");
        // Taken before the swap: it stands for the file as it was at intake, and the worker
        // compares what it finds at the path with it.
        const trelvan::FileIdentity taken = trelvan::FileIdentity::ofPath(path);
        // Created while the first file still exists, so the two are different files with different
        // identities.
        const QString other = writeFile("other.pdf", "someone else's");
        if (swap == "edited") {
            // Writes through the same path into the same file. Content and length change but the
            // identity does not, so this upload is accepted.
            writeFile("taken.pdf", "edited after the intake");
        } else if (swap == "moved") {
            // The POSIX rename() replaces an existing target. QFile::rename() would refuse because
            // the path is still taken.
            QVERIFY(::rename(QFile::encodeName(other).constData(),
                             QFile::encodeName(path).constData()) == 0);
        } else if (swap == "link") {
            const QString kept = dir.filePath("kept.pdf");
            QVERIFY(QFile::rename(path, kept));
            // The link leads to the very file that was taken in, so a check that followed it would
            // find a matching identity. The row passes only if the link itself is refused.
            QVERIFY(QFile::link(kept, path));
        }
        TMyThread* w = uploadWorker(listener.url("/es/up4.ashx"), path);
        w->takenFile = taken;
        const WorkerRun run = runWorker(w);
        QCOMPARE(run.resultCode, resultCode);
        if (resultCode == -50) {
            QCOMPARE(run.responseBody, "File error: " + path);
            QCOMPARE(listener.connections(), 0);
        }
    }

    // A file that changes size while it is sent fails the upload as a file error naming the
    // file; the service never gets a body that disagrees with its announced length.
    void fileChangesSize_data() {
        QTest::addColumn<qint64>("newSize");
        QTest::newRow("shrinks") << qint64(5000);
        QTest::newRow("grows") << qint64(20000);
    }
    // The announced length is based on 10000 bytes. The file becomes shorter or longer while the
    // upload is paused between its headers and its body, and the worker has to notice this after
    // it resumes.
    void fileChangesSize() {
        QFETCH(qint64, newSize);
        RawListener listener;
        const QString path = writeFile("change.bin", randomBytes(10000));
        TMyThread* w = uploadWorker(listener.url("/es/up4.ashx"), path);
        w->pauseTransfer();
        bool changed = false;
        const WorkerRun run = runWorker(w, [&](TMyThread* worker, WorkerRun&) {
            // The flag makes the change happen once, as this function is called repeatedly. The
            // resize has to come before resumeTransfer(), or the body could be sent before the
            // file changes.
            if (!changed && listener.connections() > 0) {
                QTest::qWait(400);  // the headers are out, the body is held
                QFile::resize(path, newSize);
                changed = true;
                worker->resumeTransfer();
            }
        });
        QVERIFY(changed);
        QCOMPARE(run.resultCode, -50);
        QCOMPARE(run.responseBody, "File error: " + path);
        const auto ex = listener.exchanges();
        QCOMPARE(ex.size(), 1);
        QVERIFY(!ex[0].complete);
    }

    // Workers share kept threads, yet a request never waits for one: however many requests are
    // held (a paused upload, a service that does not answer), the next one runs at once. Each
    // held one still ends when cancelled, and completes once.
    void heldRequestsNeverDelayAnother() {
        RawListener::Behaviour mute;
        mute.neverAnswer = true;
        RawListener silent(mute);
        RawListener answering({{RawListener::ok("{\"e\":\"0\"}")}});
        // More requests than the machine has cores: with 8 cores, 19 are held. A thread pool
        // limited to the core count, or even twice that, would have no thread left for the next
        // request.
        const int held = 2 * QThread::idealThreadCount() + 3;
        QList<QPointer<TMyThread>> waiting;
        int completions = 0, cancelled = 0;
        for (int i = 0; i < held; ++i) {
            auto* w = new TMyThread;
            w->kind = rkCommand;
            w->command = "h" + QString::number(i);
            w->url = QString::fromLatin1(silent.url());
            // Long enough that none of the held requests runs into its time limit during the test;
            // they must end through Cancel() alone.
            w->waitLimitMs = 120000;
            // With the test object as context the lambda runs in the test's own thread, so the two
            // counters need no lock.
            connect(w, &TMyThread::completed, this, [&](TMyThread* done) {
                ++completions;
                if (done->resultCode == TMyThread::resultCancelled) ++cancelled;
            });
            waiting << w;
            w->start();
        }
        auto* next = new TMyThread;
        next->kind = rkCommand;
        next->command = "001a";
        next->url = QString::fromLatin1(answering.url());
        const WorkerRun run = runWorker(next, {}, 20000);
        QVERIFY(run.done);
        QCOMPARE(run.resultCode, 200);
        QCOMPARE(completions, 0);  // the others are still held
        for (const QPointer<TMyThread>& w : waiting) w->Cancel();
        QVERIFY(QTest::qWaitFor([&] { return completions == held; }, 30000));
        QCOMPARE(cancelled, held);
        // Gives a second completion of the same worker time to arrive; the count is then checked
        // again.
        QTest::qWait(100);
        QCOMPARE(completions, held);
        for (const QPointer<TMyThread>& w : waiting) QVERIFY(w.isNull());  // each deleted itself
    }

    // A pause several times longer than the wait limit neither times out nor loses a byte. (It
    // lasts longer than curl's 5-second speed window, so a pause that left the receiving side
    // running would be cut by the low-speed limit.)
    void pauseThenResumeDeliversEveryByte() {
        RawListener::Behaviour slow;
        // Slows the listener's reading so that the 16 MiB body is still on its way when the pause
        // comes after the first progress report.
        slow.readDelayMs = 4;
        RawListener listener(slow);
        const QByteArray content = randomBytes(16 << 20);
        const QString path = writeFile("big.bin", content);
        TMyThread* w = uploadWorker(listener.url("/es/up4.ashx"), path);
        // One second against a pause of eight, so a limit that kept running during the pause would
        // end the transfer.
        w->waitLimitMs = 1000;
        QElapsedTimer pausedFor;
        qint64 atSeven = -1, atEnd = -1;
        bool resumed = false;
        // Goes through its stages over many calls: pause at the first progress, read the received
        // byte count at 7 seconds, read it again at 8 seconds and resume. An invalid pausedFor
        // means not paused yet, and -1 means not read yet.
        const WorkerRun run = runWorker(w, [&](TMyThread* worker, WorkerRun& r) {
            if (r.progressCount > 0 && !pausedFor.isValid()) {
                worker->pauseTransfer();
                pausedFor.start();
            }
            if (!pausedFor.isValid() || resumed) return;
            // The first reading is taken late because bytes sent before the pause can still be in
            // the socket buffers, and the slow listener goes on receiving them for a while.
            if (atSeven < 0 && pausedFor.elapsed() >= 7000) atSeven = listener.bodyBytesSoFar();
            if (pausedFor.elapsed() >= 8000) {
                atEnd = listener.bodyBytesSoFar();
                worker->resumeTransfer();
                resumed = true;
            }
        });
        QVERIFY(resumed);
        QCOMPARE(atEnd, atSeven);  // nothing moved while paused
        QCOMPARE(run.resultCode, 200);
        const auto ex = listener.exchanges();
        QCOMPARE(ex.size(), 1);
        QVERIFY(atEnd < ex[0].contentLength);  // the pause came mid-body
        QVERIFY(ex[0].complete);
        // The file is the first part of the body, so its content starts right after the first
        // blank line, 4 bytes past the start of that match.
        QVERIFY(ex[0].body.mid(ex[0].body.indexOf("\r\n\r\n") + 4, content.size()) == content);
    }
};

// Supplies a main() with a QCoreApplication and no GUI. The event loop it makes possible is needed
// here, as completions reach the test through signals.
QTEST_GUILESS_MAIN(TestHttpWorker)
#include "test_http_worker.moc"
