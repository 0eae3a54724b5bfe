// The reference service driven over HTTP(S) with libcurl, as a client that follows the protocol
// would drive it (and as one that gets a detail wrong would).
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "devserver/util.h"
#include "tests/support/devserver_fixture.h"

namespace {

// What one request brought back. code is the transport result and status the HTTP status, so a
// dropped connection shows in code while a refusal by the service arrives with CURLE_OK. status
// stays 0 when no response line was received.
struct Reply {
    CURLcode code = CURLE_OK;
    long status = 0;
    QByteArray body;
    // A body that is not a JSON object gives an empty object here, not an error.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    // Empty when e is missing, is not a string or the body is not JSON. A check that e() differs
    // from "0" therefore also passes for an HTML page; tests of a refusal look at m as well.
    QString e() const { return json().value("e").toString(); }
};

// One HTTP client with its own cookie jar.
class Client {
public:
    explicit Client(const QString& caFile = {}) : handle_(curl_easy_init()) {
        // Turns on libcurl's cookie engine for this handle. The session cookie set by a login then
        // goes out with the later requests of the same Client, and a second Client starts without
        // it.
        curl_easy_setopt(handle_, CURLOPT_COOKIEFILE, "");
        curl_easy_setopt(handle_, CURLOPT_TIMEOUT, 60L);
        // One connection per request, as the desktop client's workers do (and no silent retry of a
        // request whose reused connection was dropped).
        curl_easy_setopt(handle_, CURLOPT_FORBID_REUSE, 1L);
        // Replaces the default set of authorities for this handle. The temporary byte array may go
        // at the end of the statement, because libcurl copies string options.
        if (!caFile.isEmpty())
            curl_easy_setopt(handle_, CURLOPT_CAINFO, caFile.toLocal8Bit().constData());
    }
    ~Client() { curl_easy_cleanup(handle_); }

    // A request that is not answered within `seconds` fails (CURLE_OPERATION_TIMEDOUT).
    Client& within(long seconds) {
        // Replaces the 60 seconds from the constructor for all later requests of this client.
        // Returning the client lets the calls be chained, as in within(8).from(address).
        curl_easy_setopt(handle_, CURLOPT_TIMEOUT, seconds);
        return *this;
    }
    // Connects from this local address (another client of the loopback network).
    Client& from(const char* address) {
        curl_easy_setopt(handle_, CURLOPT_INTERFACE, address);
        return *this;
    }

    // Sends one request and blocks until it ends. A null body means GET and a non-null one means
    // POST, even if it has no bytes. Nothing is asserted here: a failed transfer is returned in
    // code for the test to judge.
    Reply request(const QString& url, const QByteArray* body,
                  const QList<QByteArray>& headers = {}) {
        Reply reply;
        curl_slist* list = nullptr;
        // curl_slist_append makes the list on the first call and copies the text. With no headers
        // the list stays null, which leaves libcurl's own headers in place.
        for (const QByteArray& h : headers) list = curl_slist_append(list, h.constData());
        const QByteArray u = url.toUtf8();
        curl_easy_setopt(handle_, CURLOPT_URL, u.constData());
        curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, list);
        if (body) {
            curl_easy_setopt(handle_, CURLOPT_POST, 1L);
            // libcurl keeps this pointer without copying the bytes, so the body has to live until
            // curl_easy_perform returns. The explicit size below lets it contain zero bytes, as
            // the random upload content does; without it libcurl would stop at the first one.
            curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, body->constData());
            curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body->size()));
        } else {
            // The handle is reused, so a GET after a POST has to reset the method.
            curl_easy_setopt(handle_, CURLOPT_HTTPGET, 1L);
        }
        // The unary plus turns the lambda into a plain function pointer, which a variadic call
        // such as curl_easy_setopt needs. libcurl passes 1 as the unit size, so n alone is the
        // number of bytes.
        curl_easy_setopt(
            handle_, CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t n, void* out) {
                static_cast<QByteArray*>(out)->append(data, qsizetype(n));
                // Any other number than the one received would make libcurl abort the transfer
                // with a write error.
                return n;
            });
        // Points at this call's Reply, so it is set anew for each request before the transfer
        // starts.
        curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &reply.body);
        reply.code = curl_easy_perform(handle_);
        curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &reply.status);
        // The handle holds the list without copying it; it is detached before it is freed so that
        // the next request does not read released memory.
        curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all(list);
        return reply;
    }
    Reply get(const QString& url) { return request(url, nullptr); }
    Reply post(const QString& url, const QByteArray& body) {
        return request(url, &body, {"Content-Type: application/json"});
    }
    // The endpoint is appended as it is, so baseUrl has to end in a slash. webBaseUrl is the other
    // way round: its callers add paths that begin with one.
    Reply gq2(const QString& baseUrl, const QJsonObject& object) {
        return post(baseUrl + "GQ2.ashx", QJsonDocument(object).toJson(QJsonDocument::Compact));
    }

    // The desktop client's multipart layout: a comma before boundary=, lower-case
    // content-disposition in the file part, then the text parts w, t and (optionally) f.
    Reply upload(const QString& baseUrl, const QByteArray& content, const QString& path,
                 const QString& folder) {
        // A random number below 2147483647 in upper-case hex, padded to 12 digits. For example 255
        // becomes FF and then 0000000000FF, followed by the fixed ending.
        const QByteArray boundary =
            QByteArray::number(QRandomGenerator::global()->bounded(2147483647), 16)
                .toUpper()
                .rightJustified(12, '0') +
            "_velmora_boundary";
        const QByteArray guid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper().toUtf8();
        // Takes what follows the last separator of either kind, so C:\Users\ana\factura 2024.pdf
        // gives factura 2024.pdf. Without a separator both searches return -1, the start becomes 0
        // and the whole path is the name.
        const QString name = path.mid(qMax(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
        // filename carries the client's whole path while t below carries only the name. Neither is
        // escaped, so a quote in a path reaches the service as a raw quote; the test of hostile
        // names depends on that.
        QByteArray body = "--" + boundary + "\r\n" +
                          "content-disposition: form-data; name=\"NeatUpload_" + guid +
                          "-inputFile\"; filename=\"" + path.toUtf8() + "\"\r\n" +
                          "Content-Type: Application/octet-string\r\n\r\n" + content;
        // The line break in front of the dashes belongs to the delimiter and not to the part
        // before it. That is why content is appended with no line break of its own: the stored
        // file would otherwise be two bytes too long.
        const auto part = [&](const QByteArray& key, const QByteArray& value) {
            body += "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + key +
                    "\"\r\n\r\n" + value;
        };
        part("w", "N");
        part("t", name.toUtf8());
        if (!folder.isEmpty()) part("f", folder.toUtf8());
        // The two dashes after the boundary mark the end of the whole body; a body without them is
        // one of the malformed inputs below.
        body += "\r\n--" + boundary + "--\r\n";
        // With Expect, libcurl sends the head first and keeps the body back until the service
        // answers 100 or a short wait of its own runs out.
        return request(
            baseUrl + "up4.ashx", &body,
            {"Content-Type: multipart/form-data, boundary=" + boundary, "Expect: 100-continue"});
    }

private:
    // Owned by this object from constructor to destructor. Pass a Client by reference: a copy
    // would clean up the same handle a second time.
    CURL* handle_;
};

// A TCP connection that sends exactly what it is told, when it is told: a slow or broken client.
class RawConnection {
public:
    // Binds to the given local address first and then connects to the service on 127.0.0.1. The
    // local port is left at zero, so the system picks a free one. A failure is not reported here;
    // isConnected() tells.
    explicit RawConnection(int port, const char* from = "127.0.0.1")
        : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(static_cast<quint16>(port));
        inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
        if (fd_ >= 0 &&
            (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
             ::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0)) {
            ::close(fd_);
            // Marks the object as unconnected, so the destructor does not close the descriptor
            // again and send() and receive() do nothing.
            fd_ = -1;
        }
    }
    ~RawConnection() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool isConnected() const { return fd_ >= 0; }
    bool send(const QByteArray& bytes) {
        // True only if all bytes were taken. MSG_NOSIGNAL makes a connection closed by the service
        // an error result; without it SIGPIPE would end the test program.
        return fd_ >= 0 &&
               ::send(fd_, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    // What arrives until the service ends the connection, or until `ms` have passed; `ended` tells
    // whether the service ended it (end of stream or reset).
    QByteArray receive(int ms, bool* ended = nullptr) {
        // Collects bytes across reads. A service that closes after its reply ends the loop at
        // once, so callers can allow a long time without waiting for it; one that keeps the
        // connection open costs the full ms.
        QByteArray got;
        QElapsedTimer timer;
        timer.start();
        bool end = false;
        while (fd_ >= 0 && !end && timer.elapsed() < ms) {
            pollfd p{fd_, POLLIN, 0};
            // Waits for the time that is left, but at least 1 ms: a negative time-out would make
            // poll wait for ever. A time-out or an interruption goes back to the loop condition,
            // which checks the deadline.
            if (::poll(&p, 1, int(qMax<qint64>(1, ms - timer.elapsed()))) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            // Zero is the end of the stream and a negative result is an error such as a reset;
            // both count as ended.
            if (n <= 0)
                end = true;
            else
                got.append(buffer, n);
        }
        if (ended) *ended = end;
        return got;
    }

private:
    // The socket, or -1 when there is none. It does not change after the constructor, so one
    // thread may send while another receives.
    int fd_;
};

// Clients that send the head of a request one byte every `period` and never finish it.
class TricklingClients {
public:
    // Opens all connections in the calling thread before the sender starts, so the vector no
    // longer changes while the thread walks through it. A count of 0 is allowed and gives a thread
    // that sends nothing.
    TricklingClients(int port, int count, std::chrono::milliseconds period) {
        for (int i = 0; i < count; ++i)
            connections_.push_back(std::make_unique<RawConnection>(port));
        thread_ = std::thread([this, period] {
            const QByteArray head =
                "POST /es/GQ2.ashx HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                "application/json\r\n";
            // The head has no blank line, and after its last byte the index wraps round to the P
            // of POST. However long the thread runs, the service never sees the end of a head.
            for (int sent = 0; !stop_; ++sent) {
                // One byte for each connection per turn. The result of send() is ignored because
                // the service may have closed a connection, and the others have to go on.
                for (auto& c : connections_) c->send(head.mid(sent % head.size(), 1));
                // Sleeps in slices of 50 ms and looks at stop_ between them, 40 slices for a
                // period of two seconds. The destructor therefore waits for about one slice and
                // not for the rest of a period.
                for (auto waited = std::chrono::milliseconds(0); waited < period && !stop_;
                     waited += std::chrono::milliseconds(50))
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    ~TricklingClients() {
        // The flag has to be set before the join, or the join would never return. The join in turn
        // has to come before the connections are destroyed, since the thread still uses them.
        stop_ = true;
        thread_.join();
    }
    // Connected means that the system has completed the TCP handshake. The service may not have
    // accepted the connection yet, so a test that needs this has to wait a little longer.
    bool allConnected() const {
        return std::all_of(connections_.begin(), connections_.end(),
                           [](const auto& c) { return c->isConnected(); });
    }
    // The reference is valid as long as this object lives. An index outside the count throws, so
    // at(0) may not be used when the count was 0.
    RawConnection& at(int i) { return *connections_.at(size_t(i)); }

private:
    // Held by pointer because a RawConnection closes its descriptor when destroyed; copies made
    // while the vector grows would close connections still in use.
    std::vector<std::unique_ptr<RawConnection>> connections_;
    // Written by the test's thread and read by the sender, hence atomic.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

int portOf(const tests::DevServer& server) { return QUrl(server.webBaseUrl()).port(); }

// SHA-256 over the UTF-8 bytes of description and v, joined with nothing between them, as 64
// upper-case hex digits. The case matters: the same digest in lower case is refused.
QString proof(const QString& description, const QString& v) {
    return QString::fromLatin1(
        QCryptographicHash::hash((description + v).toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .toUpper());
}

const QString email = "ana@velmora.test";
// The quote and the backslash are deliberate: each login with this password also tests that JSON
// escapes are read correctly.
const QString password = "s3cr\"eto\\";
const QString deviceId = "0A1B2C3D";
// Registered as t2 and hashed again in each proof, so both uses have to be the same text to the
// last character.
const QString description = "PC01Windows:2.6.1.7601.148:21474836480A1B2C3D:500105249280";

// Logs the test account in over a raw connection; its session cookie ("VSESSION=..."), or empty.
QByteArray rawLogin(const tests::DevServer& server) {
    const QByteArray credentials =
        QJsonDocument(QJsonObject{{"c", "O"}, {"z1", email}, {"z2", password}})
            .toJson(QJsonDocument::Compact);
    RawConnection login(portOf(server));
    // Connection: close makes the service end the connection after its reply, so the receive below
    // returns then and not after its ten seconds.
    if (!login.send("POST /es/GQ2.ashx HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                    "application/json\r\nContent-Length: " +
                    QByteArray::number(credentials.size()) + "\r\nConnection: close\r\n\r\n" +
                    credentials))
        return {};
    // The group stops at the first semicolon and so leaves out the cookie's attributes. What it
    // captures is name and value together, ready to be put behind "Cookie: ".
    const QRegularExpressionMatch cookie = QRegularExpression("Set-Cookie: (VSESSION=[^;]+)")
                                               .match(QString::fromLatin1(login.receive(10000)));
    return cookie.hasMatch() ? cookie.captured(1).toLatin1() : QByteArray();
}

// The command codes a session is given at its start. They differ from session to session, so they
// have to be read after each login. A failed login leaves them all empty, which is why callers
// test one of them first.
struct Codes {
    QString folderList, connect, ping, webSession;
};

}  // namespace

// Each test that needs the service starts a DevServer of its own, so accounts, sessions, files and
// faults do not carry over from one test or data row to the next. Accounts, folders and builds are
// set up with admin commands, the protocol itself is exercised with Client or RawConnection, and
// the result is checked in the reply and often again with list-files or in the data folder.
class TestDevServer : public QObject {
    Q_OBJECT

private:
    // A failing QVERIFY2 marks the test as failed but returns only from this helper. The calling
    // test goes on to its next line.
    static void addAccount(tests::DevServer& server, const QString& who = email) {
        const auto result = server.addAccount(who, password);
        QVERIFY2(result.exitCode == 0, qPrintable(result.output));
    }
    static QString addFolder(tests::DevServer& server, const QString& who, const QString& name,
                             const QString& parent = {}) {
        // Returns the new folder's id, which is the command's output without the line end, or an
        // empty string when the command failed.
        QStringList args{"add-folder", who, name};
        if (!parent.isEmpty()) args << "--parent" << parent;
        const auto result = server.admin(args);
        return result.exitCode == 0 ? result.output.trimmed() : QString();
    }
    // Plain login and the start command; the codes sit at indices 4, 3, 41 and 53 of VL.
    static Codes login(Client& client, const QString& baseUrl, const QString& who = email) {
        // Both steps belong together: the password opens the session and 001a hands out its codes.
        // A refused password returns empty codes at once.
        const Reply o = client.gq2(baseUrl, {{"c", "O"}, {"z1", who}, {"z2", password}});
        if (o.status != 200 || o.e() != "0") return {};
        const QJsonArray vl = client.gq2(baseUrl, {{"c", "001a"}}).json().value("VL").toArray();
        // In the order of the members of Codes. If the start command failed, the array is empty
        // and an index outside it reads as an empty string, so callers see the same empty codes as
        // after a refused login.
        return {vl.at(4).toString(), vl.at(3).toString(), vl.at(41).toString(),
                vl.at(53).toString()};
    }
    // Looks for a stored upload by its content, since the name on disk is not the name the client
    // sent. The size is compared first, so files of another length are not read. Returns the bare
    // name, or an empty string if no file matches.
    static QString findStored(const QString& dataDir, const QByteArray& content) {
        const QDir dir(dataDir + "/files");
        for (const QString& name : dir.entryList(QDir::Files)) {
            QFile file(dir.filePath(name));
            if (file.size() == content.size() && file.open(QIODevice::ReadOnly) &&
                file.readAll() == content)
                return name;
        }
        return {};
    }

private Q_SLOTS:
    // Runs before the first test and so before any Client creates its handle. The cleanup runs
    // after the last one, when all handles are gone.
    void initTestCase() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    void cleanupTestCase() { curl_global_cleanup(); }

    void loginStartCommandAndCommands() {
        tests::DevServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        addAccount(server);
        const QString folder = addFolder(server, email, "Facturas");
        QVERIFY(!folder.isEmpty());
        Client client;

        // The tests tell two answers apart: "1" means that the login or command itself is refused,
        // "2" that the request has no session that may send commands.
        QCOMPARE(client.gq2(server.baseUrl(), {{"c", "O"}, {"z1", email}, {"z2", "wrong"}}).e(),
                 "1");
        QCOMPARE(client.gq2(server.baseUrl(), {{"c", "001a"}}).e(), "2");  // no session yet
        // Written out in place of the login() helper because the check of 001b has to come after
        // the password and before 001a.
        const Reply o = client.gq2(server.baseUrl(), {{"c", "O"}, {"z1", email}, {"z2", password}});
        QCOMPARE(o.status, 200L);
        QCOMPARE(o.e(), "0");
        QCOMPARE(client.gq2(server.baseUrl(), {{"c", "001b"}}).e(),
                 "1");  // a login starts with 001a

        const Reply start = client.gq2(server.baseUrl(), {{"c", "001a"}});
        QCOMPARE(start.e(), "0");
        const QJsonArray vl = start.json().value("VL").toArray();
        // The highest index read is 53, so the array needs at least 54 elements.
        QVERIFY(vl.size() >= 54);
        const Codes codes{vl.at(4).toString(), vl.at(3).toString(), vl.at(41).toString(),
                          vl.at(53).toString()};
        // A set drops duplicates, so a size of 4 means that no two of these commands share a code.
        QCOMPARE(
            QSet<QString>({codes.folderList, codes.connect, codes.ping, codes.webSession}).size(),
            4);

        // A code from another index (a client that reads the wrong element) is refused.
        QCOMPARE(client.gq2(server.baseUrl(), {{"c", vl.at(5).toString()}}).e(), "1");
        QCOMPARE(client.gq2(server.baseUrl(), {{"c", ""}}).e(), "1");

        const QJsonObject folders = client.gq2(server.baseUrl(), {{"c", codes.folderList}}).json();
        QCOMPARE(folders.value("e").toString(), "0");
        const QJsonArray own = folders.value("VL").toArray();
        // Two entries exist without any add-folder, the one of type 1 at the top and Trash;
        // Facturas is the third. The device test, which adds no folder, accordingly expects 2.
        QCOMPARE(own.size(), 3);
        QCOMPARE(own.at(0).toObject().value("t").toString(), "1");
        QCOMPARE(own.at(0).toObject().value("p").toString(), "0");
        QCOMPARE(own.at(1).toObject().value("txt").toString(), "Trash");
        QCOMPARE(own.at(2).toObject().value("id").toString(), folder);
        // Both are present even though nothing is shared with this account, so a client can read
        // them without first asking whether they exist.
        QVERIFY(folders.value("TS").isArray());
        QVERIFY(folders.value("PI").isObject());

        QCOMPARE(client.gq2(server.baseUrl(), {{"c", codes.connect}}).e(), "0");
        QCOMPARE(client.gq2(server.baseUrl(), {{"c", codes.ping}}).e(), "0");

        // The web-session address works once.
        const QString url =
            client.gq2(server.baseUrl(), {{"c", codes.webSession}}).json().value("url").toString();
        QVERIFY2(url.startsWith(server.baseUrl()), qPrintable(url));
        // A separate client with no session cookie: the address alone has to open the page, as it
        // does when it is handed to a browser.
        Client browser;
        const Reply first = browser.get(url);
        QCOMPARE(first.status, 200L);
        QVERIFY(first.body.contains(email.toUtf8()));
        QCOMPARE(browser.get(url).status, 403L);

        // Every command needs the session cookie; the codes of one session do not open another.
        Client stranger;
        QCOMPARE(stranger.gq2(server.baseUrl(), {{"c", codes.ping}}).e(), "2");
        Client second;
        // A second login of the same account while the first session is still open. Each gets its
        // own codes.
        const Codes other = login(second, server.baseUrl());
        QVERIFY(!other.folderList.isEmpty());
        QVERIFY(other.folderList != codes.folderList);
        // The answer is "1" and not "2": the second client has a valid session, but the code
        // belongs to the other one.
        QCOMPARE(second.gq2(server.baseUrl(), {{"c", codes.folderList}}).e(), "1");
    }

    // A device proves itself in steps whose order matters. O26 registers it once with the
    // account's password; later O28 returns a value v, O27 answers with a hash of description and
    // v, and 001b then hands out the codes. No password is sent after the registration.
    void deviceRegistrationAndSession() {
        tests::DevServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        addAccount(server);
        Client client;
        const QString base = server.baseUrl();
        const auto registration = [&](const QString& pass) {
            return client.gq2(base, {{"c", "O26"},
                                     {"t1", deviceId},
                                     {"t2", description},
                                     {"ap", "Trelvan"},
                                     {"dd", "PC01"},
                                     {"d1", "WIN_129"},
                                     {"z1", email},
                                     {"z2", pass}});
        };
        // Asked before the registration on purpose. The same request succeeds below once the
        // device is known.
        QCOMPARE(client.gq2(base, {{"c", "O28"}, {"t1", deviceId}}).e(),
                 "1");  // not registered yet
        QCOMPARE(registration("wrong").e(), "1");
        QCOMPARE(registration(password).e(), "0");

        const Reply step1 = client.gq2(base, {{"c", "O28"}, {"t1", deviceId}});
        QCOMPARE(step1.e(), "0");
        const QString v = step1.json().value("v").toString();
        QVERIFY(!v.isEmpty());
        // Before the proof the session may not send commands.
        QCOMPARE(client.gq2(base, {{"c", "001b"}}).e(), "2");
        // Each O28 replaces the value handed out before, so only a proof made from the latest one
        // can count. The proof after this line uses the first v and is refused although its
        // description is right.
        QCOMPARE(client.gq2(base, {{"c", "O28"}, {"t1", deviceId}}).e(),
                 "0");  // a fresh step 1 ...
        QCOMPARE(client.gq2(base, {{"c", "O27"}, {"ft", proof(description, v)}}).e(),
                 "1");  // ... makes the old v stale

        // A new step 1 after the failed proof. v2 is used at once, with no other O28 in between
        // that would make it stale.
        const QString v2 =
            client.gq2(base, {{"c", "O28"}, {"t1", deviceId}}).json().value("v").toString();
        const Reply step2 = client.gq2(base, {{"c", "O27"}, {"ft", proof(description, v2)}});
        QCOMPARE(step2.e(), "0");
        QVERIFY(!step2.json().value("v").toString().isEmpty());
        // The answer to the proof carries a value of its own, which must not repeat the one just
        // used.
        QVERIFY(step2.json().value("v").toString() != v2);

        QCOMPARE(client.gq2(base, {{"c", "001a"}}).e(), "1");  // a device session starts with 001b
        // A device session gets its codes in v and not in VL, and at other positions than a
        // password login: the folder list is at 1 here and at 4 there. The two sets of indices
        // cannot be exchanged.
        const QJsonArray array = client.gq2(base, {{"c", "001b"}}).json().value("v").toArray();
        // 48 is the highest index read below, so 49 elements are the least that will do.
        QVERIFY(array.size() >= 49);
        const QJsonObject folders = client.gq2(base, {{"c", array.at(1).toString()}}).json();
        QCOMPARE(folders.value("e").toString(), "0");
        QCOMPARE(folders.value("VL").toArray().size(), 2);
        QCOMPARE(client.gq2(base, {{"c", array.at(0).toString()}}).e(), "0");
        QCOMPARE(client.gq2(base, {{"c", array.at(36).toString()}}).e(), "0");
        QVERIFY(client.gq2(base, {{"c", array.at(48).toString()}})
                    .json()
                    .value("url")
                    .toString()
                    .startsWith(base));
    }

    // A device belongs to the account that registered it: a registration with another account's
    // credentials and the device's (public) identifier is refused and changes nothing; the same
    // machine (its stored description) may move to another account, and its own account may
    // register it again.
    void registrationCannotTakeAnotherAccountsDevice() {
        tests::DevServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        addAccount(server);
        const QString eve = "eve@velmora.test";
        addAccount(server, eve);
        QVERIFY(!addFolder(server, eve, "Buzon de Eve").isEmpty());
        const QString base = server.baseUrl();
        // Makes a new Client for each call, so no cookie of an earlier registration or session can
        // influence the answer.
        const auto registration = [&](const QString& who, const QString& t2) {
            Client client;
            return client.gq2(base, {{"c", "O26"},
                                     {"t1", deviceId},
                                     {"t2", t2},
                                     {"ap", "Trelvan"},
                                     {"dd", "PC01"},
                                     {"d1", "WIN_129"},
                                     {"z1", who},
                                     {"z2", password}});
        };
        // The folders a device session of the device sees (empty: no session).
        const auto deviceFolders = [&](const QString& t2) {
            // Goes through the whole device login with t2 as the description and returns the
            // folder list as compact JSON, so that two results can be compared as text. A session
            // without folders would give [], so an empty string can only mean that the proof was
            // refused.
            Client client;
            const QString v =
                client.gq2(base, {{"c", "O28"}, {"t1", deviceId}}).json().value("v").toString();
            if (client.gq2(base, {{"c", "O27"}, {"ft", proof(t2, v)}}).e() != "0") return QString();
            const QJsonArray codes = client.gq2(base, {{"c", "001b"}}).json().value("v").toArray();
            return QString::fromUtf8(
                QJsonDocument(
                    client.gq2(base, {{"c", codes.at(1).toString()}}).json().value("VL").toArray())
                    .toJson(QJsonDocument::Compact));
        };
        QCOMPARE(registration(email, description).e(), "0");
        const QString anasFolders = deviceFolders(description);
        // Checked first because an empty string would also pass the next line, which only asks
        // that Eve's folder is absent.
        QVERIFY(!anasFolders.isEmpty());
        QVERIFY(!anasFolders.contains("Buzon de Eve"));

        const QString evesDescription = "EVE-PC:Linux:1:ffffffff:1";
        const Reply takeOver = registration(eve, evesDescription);
        QCOMPARE(takeOver.status, 200L);
        QCOMPARE(takeOver.e(), "1");
        QCOMPARE(takeOver.json().value("m").toString(),
                 QString::fromUtf8("El equipo está vinculado a otra cuenta"));
        // Nothing changed: the device still proves itself with its own description, into Ana's
        // account, and Eve's description opens nothing.
        QCOMPARE(deviceFolders(description), anasFolders);
        // The counterpart of the check above it: a refused registration must not have stored Eve's
        // description beside the old one either.
        QVERIFY(deviceFolders(evesDescription).isEmpty());

        // Ana registers the device again (a new description replaces the old one) ...
        const QString renewed = description + "-2";
        QCOMPARE(registration(email, renewed).e(), "0");
        QCOMPARE(deviceFolders(renewed), anasFolders);
        // ... and the machine itself moves to Eve's account.
        QCOMPARE(registration(eve, renewed).e(), "0");
        // The registration before this line is accepted because Eve sends the description that is
        // stored for the device. The one refused earlier used the same account and password but
        // another description.
        QVERIFY(deviceFolders(renewed).contains("Buzon de Eve"));
    }

    // The data folder holds password hashes and device descriptions: whatever the umask the
    // service starts with, nothing in it is readable by other users, and a folder an earlier run
    // left open is closed again.
    void dataFolderIsPrivate() {
        // The service inherits this mask from the test. Under 022 a file created with the usual
        // 0666 would end as 644 and a folder as 755, so the 600 and 700 expected below appear only
        // if the service itself restricts them.
        const mode_t previous = ::umask(022);
        tests::DevServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        addAccount(server);
        Client client;
        // The login and the upload after it make the service write to its database and its files
        // folder, so that there is something to look at.
        QVERIFY(!login(client, server.baseUrl()).ping.isEmpty());
        QCOMPARE(client.upload(server.baseUrl(), "hola", "/home/ana/nota.txt", {}).e(), "0");
        // Lists the data folder itself and everything below it, each as relative path and octal
        // mode. The folder itself comes out as a dot, for example ". 700".
        const auto modes = [&] {
            QStringList out;
            QDirIterator it(server.dataDir(),
                            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                            QDirIterator::Subdirectories);
            QStringList paths{server.dataDir()};
            while (it.hasNext()) paths << it.next();
            for (const QString& path : paths) {
                struct stat st {};
                // A file may vanish between the listing and this call, as temporary database files
                // do; it is then skipped. lstat looks at a link itself and not at its target.
                if (::lstat(QFile::encodeName(path).constData(), &st) != 0) continue;
                // The mask removes the file type and keeps the permission bits: 0100600 becomes
                // 600.
                out << QDir(server.dataDir()).relativeFilePath(path) + " " +
                           QString::number(st.st_mode & 07777, 8);
            }
            return out;
        };
        QStringList seen = modes();
        // These entries are looked for by name before the loop below, because the loop alone would
        // also pass on an empty list.
        QVERIFY2(seen.contains(". 700"), qPrintable(seen.join(", ")));
        QVERIFY2(seen.contains("velmora.db 600"), qPrintable(seen.join(", ")));
        QVERIFY2(seen.contains("velmora.db-wal 600"), qPrintable(seen.join(", ")));
        QVERIFY2(seen.contains("files 700"), qPrintable(seen.join(", ")));
        for (const QString& entry : seen)
            QVERIFY2(entry.endsWith(" 600") || entry.endsWith(" 700"), qPrintable(entry));

        // The modes are loosened while the service is down, so that it has to be the new start on
        // the same data folder that closes them again.
        server.stop();
        const QByteArray dir = QFile::encodeName(server.dataDir());
        QCOMPARE(::chmod(dir.constData(), 0755), 0);
        QCOMPARE(::chmod((dir + "/velmora.db").constData(), 0644), 0);
        QVERIFY(server.start());
        seen = modes();
        QVERIFY2(seen.contains(". 700"), qPrintable(seen.join(", ")));
        QVERIFY2(seen.contains("velmora.db 600"), qPrintable(seen.join(", ")));
        ::umask(previous);
    }

    // Each kind is one plausible mistake in building the proof; the description is registered
    // correctly in all four rows.
    void wrongDeviceProofIsRefused_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("lower-case hex") << 0;
        QTest::newRow("without v") << 1;
        QTest::newRow("without the disk suffix") << 2;
        QTest::newRow("empty") << 3;
    }
    void wrongDeviceProofIsRefused() {
        QFETCH(int, kind);
        tests::DevServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        addAccount(server);
        Client client;
        const QString base = server.baseUrl();
        QCOMPARE(client
                     .gq2(base, {{"c", "O26"},
                                 {"t1", deviceId},
                                 {"t2", description},
                                 {"ap", "Trelvan"},
                                 {"dd", "PC01"},
                                 {"d1", "WIN_129"},
                                 {"z1", email},
                                 {"z2", password}})
                     .e(),
                 "0");
        const QString v =
            client.gq2(base, {{"c", "O28"}, {"t1", deviceId}}).json().value("v").toString();
        // Kind 0 has the right digest in the wrong case, kind 1 hashes the description alone, and
        // kind 2 cuts the description at its last colon, so it ends in 0A1B2C3D. Kind 3 sends an
        // empty proof.
        const QString ft = kind == 0   ? proof(description, v).toLower()
                           : kind == 1 ? proof(description, {})
                           : kind == 2 ? proof(description.left(description.lastIndexOf(':')), v)
                                       : QString();
        const Reply reply = client.gq2(base, {{"c", "O27"}, {"ft", ft}});
        QCOMPARE(reply.status, 200L);
        // Only a refusal is required, not a certain number, together with a message for the user.
        QVERIFY(reply.e() != "0");
        QVERIFY(!reply.json().value("m").toString().isEmpty());
        // A refused proof must not leave the session usable: it still may not send commands.
        QCOMPARE(client.gq2(base, {{"c", "001b"}}).e(), "2");
    }

    void sessionExpiresWithoutRequests() {
        tests::DevServer server({.sessionTtlSeconds = 2});
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        addAccount(server);
        Client client;
        const Codes codes = login(client, server.baseUrl());
        QVERIFY(!codes.ping.isEmpty());
        // Keep-alives hold the session open beyond its time-out ...
        for (int i = 0; i < 3; ++i) {
            // Each pause of 1.2 s is shorter than the limit of 2 s, but the three add up to 3.6 s.
            // The session survives only if each request starts the time anew.
            QThread::msleep(1200);
            QCOMPARE(client.gq2(server.baseUrl(), {{"c", codes.ping}}).e(), "0");
        }
        // ... silence ends it, for commands and uploads alike.
        QThread::msleep(3000);
        // After 3 s of silence the code that worked a moment ago gets "2", which tells the client
        // to log in again and not that the command is wrong.
        QCOMPARE(client.gq2(server.baseUrl(), {{"c", codes.ping}}).e(), "2");
        QCOMPARE(client.upload(server.baseUrl(), "x", "/tmp/x.txt", {}).e(), "2");
    }

    void uploadIsStoredByteForByte() {
        tests::DevServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        addAccount(server);
        const QString folder = addFolder(server, email, "Facturas");
        Client client;
        QVERIFY(!login(client, server.baseUrl()).ping.isEmpty());

        // 3 MiB of random bytes, written as 786432 words of 32 bits; the size has to stay a
        // multiple of 4 or the last bytes would be left uninitialized. The fixed seed 7 gives the
        // same content on each run, zero bytes and line breaks included.
        QByteArray content(3 * 1024 * 1024, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(content.data()),
                                      content.size() / 4);
        const Reply reply =
            client.upload(server.baseUrl(), content, "C:\\Users\\ana\\factura 2024.pdf", folder);
        QCOMPARE(reply.status, 200L);
        QCOMPARE(reply.e(), "0");

        const QString sha = QString::fromLatin1(
            QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
        const auto listed = server.admin({"list-files", email});
        QCOMPARE(listed.exitCode, 0);
        // The listing has one line per file: folder id, name, size and lower-case SHA-256,
        // separated by tabs. Comparing the whole output also proves that only this file exists and
        // that the client's folders were cut off its name.
        QCOMPARE(
            listed.output,
            QString("%1\tfactura 2024.pdf\t%2\t%3\n").arg(folder).arg(content.size()).arg(sha));
        QVERIFY(!findStored(server.dataDir(), content).isEmpty());

        // Without f the file goes to the inbox.
        QCOMPARE(client.upload(server.baseUrl(), "hola", "/home/ana/nota.txt", {}).e(), "0");
        QVERIFY(server.admin({"list-files", email}).output.contains("\tnota.txt\t4\t"));
    }

    // Names and texts the service writes into its answers come back unchanged from a JSON reader.
    void jsonStringsReadBackUnchanged_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("quote and backslash") << QByteArray("a\"b\\c");
        // JSON does not allow characters below 0x20 inside a string as they are, so the writer has
        // to escape each of them, also those without a short form such as \n.
        QTest::newRow("control characters") << QByteArray("l\n\r\t\b\f\x01\x1f.");
        QTest::newRow("non-ASCII") << QByteArray("Año – 日本.pdf");
        QTest::newRow("empty") << QByteArray();
    }
    void jsonStringsReadBackUnchanged() {
        QFETCH(QByteArray, text);
        // Calls the service's own writer directly, with no server involved. The length is passed
        // explicitly, so the text does not have to end in a zero byte.
        const std::string written =
            devserver::jsonString(std::string_view(text.constData(), text.size()));
        QJsonParseError error;
        // Wrapped in an array so that the text under test sits inside a document that older Qt
        // readers accept at the top level as well.
        const QJsonDocument doc =
            QJsonDocument::fromJson("[" + QByteArray::fromStdString(written) + "]", &error);
        // Checked before the text, because a document that failed to parse reads back as an empty
        // string and would match the row with the empty text.
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(doc.array().at(0).toString(), QString::fromUtf8(text));
    }

    void hostileNamesAreNotPaths_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown");
        QTest::newRow("dot-dot") << "../../../../etc/passwd"
                                 << "passwd";
        // Nothing usable is left of a name made of dots, so the service falls back to a fixed one.
        QTest::newRow("only dots") << ".."
                                   << "archivo";
        // Octal escapes are used because they end after three digits; in hex, \x01b would swallow
        // the letter b. The two control characters are dropped and the rest closes up to abc.txt.
        QTest::newRow("control characters") << QString("a\001b\177c.txt") << "abc.txt";
        QTest::newRow("quote and semicolon") << "x\"; rm -rf ~; '.pdf"
                                             << "x\"; rm -rf ~; '.pdf";
    }
    void hostileNamesAreNotPaths() {
        QFETCH(QString, path);
        QFETCH(QString, shown);
        tests::DevServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        addAccount(server);
        Client client;
        QVERIFY(!login(client, server.baseUrl()).ping.isEmpty());
        const QByteArray content = "contenido " + path.toUtf8();
        QCOMPARE(client.upload(server.baseUrl(), content, path, {}).e(), "0");
        // The tabs on both sides make this match the whole name column, so a longer name that only
        // contains the expected one does not pass.
        QVERIFY(server.admin({"list-files", email}).output.contains("\t" + shown + "\t"));
        const QString stored = findStored(server.dataDir(), content);
        // The name on disk is the service's own and ends in .bin whatever the client sent. An
        // empty result of findStored fails here too.
        QVERIFY(stored.endsWith(".bin"));
        QVERIFY(!QFile::exists(server.dataDir() + "/../etc/passwd"));
    }

    void uploadRefusals() {
        tests::DevServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        const QString owner = "olga@velmora.test";
        addAccount(server);
        addAccount(server, owner);
        // Four folders of another account: one shared for reading with a subfolder below it, one
        // shared for writing, and one not shared at all. Each stands for another reason to accept
        // or refuse an upload.
        const QString readOnly = addFolder(server, owner, "Solo lectura");
        const QString writable = addFolder(server, owner, "Compartida");
        const QString sub = addFolder(server, owner, "Sub", readOnly);
        const QString foreign = addFolder(server, owner, "Privada");
        QCOMPARE(server.admin({"share-folder", owner, readOnly, email, "--read-only"}).exitCode, 0);
        QCOMPARE(server.admin({"share-folder", owner, writable, email}).exitCode, 0);

        Client client;
        const Codes codes = login(client, server.baseUrl());
        const QJsonObject folders = client.gq2(server.baseUrl(), {{"c", codes.folderList}}).json();
        const QJsonArray shared = folders.value("TS").toArray();
        QCOMPARE(shared.size(), 3);  // both shares and the read-only share's subfolder
        QMap<QString, QString> parents;
        for (const QJsonValue& f : shared)
            parents[f.toObject().value("id").toString()] = f.toObject().value("p").toString();
        // A shared folder is shown at the top level of the account it is shared with, while the
        // subfolder keeps its real parent.
        QCOMPARE(parents.value(readOnly), "0");
        QCOMPARE(parents.value(writable), "0");
        QCOMPARE(parents.value(sub), readOnly);
        const QJsonObject info = folders.value("PI").toObject();
        // PI is keyed by folder id, and dw tells whether the account may write there. The uploads
        // below have to agree with it.
        QCOMPARE(info.value(readOnly).toObject().value("dw").toString(), "0");
        QCOMPARE(info.value(writable).toObject().value("dw").toString(), "1");

        // A refusal is an ordinary reply with status 200, a code other than "0" and a message. The
        // message is checked because e() also differs from "0" when the body is not JSON.
        const auto refused = [&](const QString& folder) {
            const Reply reply = client.upload(server.baseUrl(), "datos", "/tmp/a.txt", folder);
            return reply.status == 200 && reply.e() != "0" &&
                   !reply.json().value("m").toString().isEmpty();
        };
        QVERIFY(refused(readOnly));
        QVERIFY(refused(sub));      // inside a read-only share
        QVERIFY(refused(foreign));  // another account's folder, not shared
        QVERIFY(refused("999999"));
        // Text that would change the meaning of a query if it were pasted into one. It has to be
        // treated as an unknown folder like any other.
        QVERIFY(refused("1 OR 1=1"));
        QCOMPARE(client.upload(server.baseUrl(), "datos", "/tmp/b.txt", writable).e(), "0");
        // One line break means one file: the five refused uploads are not listed.
        QCOMPARE(server.admin({"list-files", owner}).output.count('\n'), 1);
        QVERIFY(server.admin({"list-files", owner}).output.startsWith(writable + "\tb.txt\t"));
        // The account that uploaded into the shared folder lists the file too.
        QVERIFY(server.admin({"list-files", email}).output.startsWith(writable + "\tb.txt\t"));
        // Refused uploads leave no file behind.
        QCOMPARE(QDir(server.dataDir() + "/files").entryList(QDir::Files).size(), 1);

        Client stranger;
        QCOMPARE(stranger.upload(server.baseUrl(), "datos", "/tmp/c.txt", {}).e(), "2");
    }

    void faults_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("fault");
        // A small language that the test takes apart: "status" with a number and then a body or
        // x2, "nonjson", "e" with a code, "stall" or "drop".
        QTest::addColumn<QString>("expected");  // what the faulted request sees
        QTest::newRow("status 503 on GQ2") << "/es/GQ2.ashx"
                                           << "{\"mode\":\"status\",\"status\":503}"
                                           << "status 503";
        QTest::newRow("status 404 with body")
            << "/es/GQ2.ashx"
            << "{\"mode\":\"status\",\"status\":404,\"body\":\"nope\"}"
            << "status 404 nope";
        QTest::newRow("non-JSON on upload") << "/es/up4.ashx"
                                            << "{\"mode\":\"nonjson\"}"
                                            << "nonjson";
        QTest::newRow("refusal") << "/es/GQ2.ashx"
                                 << "{\"mode\":\"refuse\",\"e\":\"7\",\"m\":\"mantenimiento\"}"
                                 << "e 7";
        QTest::newRow("refusal on upload") << "/es/up4.ashx"
                                           << "{\"mode\":\"refuse\",\"e\":\"9\",\"m\":\"lleno\"}"
                                           << "e 9";
        QTest::newRow("stall") << "/es/GQ2.ashx"
                               << "{\"mode\":\"stall\",\"ms\":1500}"
                               << "stall";
        QTest::newRow("drop at once") << "/es/GQ2.ashx"
                                      << "{\"mode\":\"drop\"}"
                                      << "drop";
        // The connection is cut after 100000 bytes, while the content sent by the test has 300000,
        // so the cut falls into the body.
        QTest::newRow("drop mid-upload") << "/es/up4.ashx"
                                         << "{\"mode\":\"drop\",\"bytes\":100000}"
                                         << "drop";
        QTest::newRow("twice") << "/es/GQ2.ashx"
                               << "{\"mode\":\"status\",\"status\":502,\"count\":2}"
                               << "status 502 x2";
        // The fault names the command as ping, although the request carries only the code that
        // this session was given for it.
        QTest::newRow("one command only")
            << "/es/GQ2.ashx"
            << "{\"mode\":\"refuse\",\"e\":\"5\",\"command\":\"ping\"}"
            << "e 5";
        QTest::newRow("update document") << "/plugins/es/trelvan/versioninfo.html"
                                         << "{\"mode\":\"status\",\"status\":404}"
                                         << "status 404";
    }
    void faults() {
        QFETCH(QString, path);
        QFETCH(QString, fault);
        QFETCH(QString, expected);
        tests::DevServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        addAccount(server);
        Client client;
        // The login comes before the fault is set. Its requests go to the same endpoint and would
        // otherwise use the fault up.
        const Codes codes = login(client, server.baseUrl());
        QVERIFY(!codes.ping.isEmpty());

        QJsonObject object = QJsonDocument::fromJson(fault.toUtf8()).object();
        // The rows keep the path in a column of its own, because it also decides below what kind
        // of request is sent.
        object["path"] = path;
        QVERIFY(server.setFault(object));

        const QByteArray content(300000, 'x');
        // Sends the kind of request that fits the path: an upload, a GET of a page, or a ping with
        // this session's code. It is called again below, so the faulted request and the one after
        // it are the same.
        const auto send = [&] {
            if (path.endsWith("up4.ashx"))
                return client.upload(server.baseUrl(), content, "/tmp/f.bin", {});
            if (path.endsWith(".html")) return client.get(server.webBaseUrl() + path);
            return client.gq2(server.baseUrl(), {{"c", codes.ping}});
        };
        QElapsedTimer timer;
        timer.start();
        const Reply faulted = send();
        const qint64 elapsed = timer.elapsed();
        if (expected.startsWith("status")) {
            // "status 404 nope" splits into three words, the last of which is the expected body.
            // In "status 502 x2" the last word is a count, so it is left out of the body check and
            // causes a second request that has to fail as well.
            const QStringList words = expected.split(' ');
            QCOMPARE(faulted.status, words.at(1).toLong());
            if (words.size() > 2 && words.at(2) != "x2")
                QCOMPARE(faulted.body, words.at(2).toUtf8());
            if (expected.endsWith("x2")) QCOMPARE(send().status, words.at(1).toLong());
        } else if (expected == "nonjson") {
            QCOMPARE(faulted.status, 200L);
            QVERIFY(!faulted.body.startsWith('{'));
        } else if (expected.startsWith("e ")) {
            QCOMPARE(faulted.status, 200L);
            QCOMPARE(faulted.e(), expected.mid(2));
        } else if (expected == "stall") {
            // The service is told to wait 1500 ms; 100 ms are allowed for differences between
            // clocks. A stalled request is only late: it is still answered normally, so a client
            // may not treat it as refused.
            QVERIFY2(elapsed >= 1400, qPrintable(QString::number(elapsed)));
            QCOMPARE(faulted.e(), "0");
        } else if (expected == "drop") {
            // The transfer itself has to fail. A status could not show this, since the connection
            // ends before a complete reply.
            QVERIFY2(faulted.code != CURLE_OK, qPrintable(QString::fromUtf8(faulted.body)));
        }
        // The fault is used up: the next request is served normally.
        const Reply after = send();
        QVERIFY2(after.code == CURLE_OK && after.status == 200,
                 qPrintable(QString::number(after.code)));
        // The update document is a page and has no e, so only its status is checked.
        if (!path.endsWith(".html")) QCOMPARE(after.e(), "0");
    }

    // A held upload gets no "100 Continue" (and so keeps its body) until the hold is released;
    // one without Expect gets no answer until then. A client that leaves meanwhile stores
    // nothing; the others are then served normally.
    void holdKeepsTheBodyWithTheClient_data() {
        QTest::addColumn<bool>("expect");
        QTest::addColumn<bool>("leaves");
        QTest::newRow("expect, released") << true << false;
        QTest::newRow("expect, client leaves") << true << true;
        QTest::newRow("no expect, released") << false << false;
    }
    void holdKeepsTheBodyWithTheClient() {
        QFETCH(bool, expect);
        QFETCH(bool, leaves);
        tests::DevServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        addAccount(server);
        // The upload below is written byte by byte over a raw connection, which has no cookie jar,
        // so the cookie is needed as text.
        const QByteArray cookie = rawLogin(server);
        QVERIFY(!cookie.isEmpty());

        // Sixty seconds is far longer than the waits below up to the release. If the held request
        // goes on, it is because clearFaults() released it and not because the hold ran out.
        QVERIFY(server.setFault({{"path", "/es/up4.ashx"}, {"mode", "hold"}, {"ms", 60000}}));
        const QByteArray body =
            "--XYZ\r\ncontent-disposition: form-data; name=\"a-inputFile\"; "
            "filename=\"retenido.bin\"\r\n\r\n" +
            QByteArray(5000, 'h') +
            "\r\n--XYZ\r\nContent-Disposition: form-data; name=\"w\"\r\n\r\nN\r\n--XYZ\r\n"
            "Content-Disposition: form-data; name=\"t\"\r\n\r\nretenido.bin\r\n--XYZ--\r\n";
        // Content-Length counts the whole body even when only the head is sent at first, so the
        // service knows that more has to come.
        const QByteArray head =
            "POST /es/up4.ashx HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie +
            "\r\nContent-Type: multipart/form-data; boundary=XYZ\r\nContent-Length: " +
            QByteArray::number(body.size()) + "\r\nConnection: close\r\n" +
            (expect ? "Expect: 100-continue\r\n" : "") + "\r\n";
        auto upload = std::make_unique<RawConnection>(portOf(server));
        // With Expect only the head goes out, as a client does that waits for permission. Without
        // it head and body go together and only the answer can be held back.
        QVERIFY(upload->send(expect ? head : head + body));
        // Waits for the service to log the hold. Without this the silence checked next could
        // simply mean that the request had not been read yet. qWaitFor keeps the event loop
        // running meanwhile.
        QVERIFY(QTest::qWaitFor(
            [&] { return server.standardError().contains("held POST /es/up4.ashx"); }, 10000));
        bool ended = false;
        QCOMPARE(upload->receive(1000, &ended), QByteArray());  // held: not a byte comes back
        QVERIFY(!ended);
        // Closes the connection before the release, so that the service, once it goes on, finds
        // the client gone.
        if (leaves) upload.reset();
        QVERIFY(server.clearFaults());
        if (leaves) {
            // The log is the only place where this outcome shows, because nobody is left to
            // receive the answer. It is awaited before list-files, or the list would be read too
            // early to prove anything.
            QVERIFY(QTest::qWaitFor(
                [&] { return server.standardError().contains("POST /es/up4.ashx 400"); }, 10000));
            QCOMPARE(server.admin({"list-files", email}).output, QString());
            return;
        }
        QByteArray reply;
        if (expect) {
            // Reads in short slices and keeps what came so far, since the interim answer may
            // arrive in pieces. Its blank line is the end; the connection stays open afterwards.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    reply += upload->receive(100);
                    return reply.contains("\r\n\r\n");
                },
                10000));
            // Compared as a whole: nothing may follow the 100 until the body has been sent.
            QCOMPARE(reply, QByteArray("HTTP/1.1 100 Continue\r\n\r\n"));
            QVERIFY(upload->send(body));
        }
        reply = upload->receive(10000);
        QVERIFY2(reply.startsWith("HTTP/1.1 200") && reply.contains("\"e\":\"0\""),
                 reply.constData());
        // 5000 bytes in the listing show that the held body arrived complete and was stored
        // without its multipart wrapping.
        QVERIFY(server.admin({"list-files", email}).output.contains("\tretenido.bin\t5000\t"));
    }

    void faultEndpointNeedsItsToken() {
        tests::DevServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        Client client;
        const QByteArray fault = "{\"path\":\"/es/GQ2.ashx\",\"mode\":\"status\",\"status\":503}";
        // A wrong token and a missing one get the same 403.
        QCOMPARE(
            client.request(server.webBaseUrl() + "/__admin/fault", &fault, {"X-Admin-Token: guess"})
                .status,
            403L);
        QCOMPARE(client.request(server.webBaseUrl() + "/__admin/fault", &fault, {}).status, 403L);
        // Had one of the two refused calls set the fault, this request would come back with 503.
        // The login itself is wrong, so only the status is checked.
        QCOMPARE(client.gq2(server.baseUrl(), {{"c", "O"}, {"z1", "x"}, {"z2", "y"}}).status,
                 200L);  // not armed
        // With the right token the request gets further and fails on its unknown mode. 400 in
        // place of 403 shows that the token was accepted.
        const QByteArray bad = "{\"path\":\"/es/GQ2.ashx\",\"mode\":\"explode\"}";
        QCOMPARE(client
                     .request(server.webBaseUrl() + "/__admin/fault", &bad,
                              {"X-Admin-Token: " + server.adminToken().toUtf8()})
                     .status,
                 400L);

        // Without VELMORA_ADMIN_TOKEN there is no such endpoint; the token as an argument still
        // works, with a warning.
        const auto start = [](QProcess& process, const QStringList& args) {
            // The variable is removed from the child's environment because the test itself may
            // have been started with it, which would turn the endpoint on. The function returns
            // the first line of standard output, which is the service's address, or an empty
            // string after 10 s of silence.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.remove("VELMORA_ADMIN_TOKEN");
            process.setProcessEnvironment(environment);
            process.start(tests::DevServer::program(), args);
            return process.waitForReadyRead(10000) ? QString::fromUtf8(process.readLine()).trimmed()
                                                   : QString();
        };
        // Declared before the processes and so destroyed after them. Each process gets its own
        // subfolder, so the two services do not share a database.
        QTemporaryDir data;
        QProcess plain;
        const QString origin = start(plain, {"serve", "--data", data.path() + "/a"});
        // 404 and not 403: without a configured token the address does not exist at all, whatever
        // header is sent.
        QCOMPARE(client.request(origin + "/__admin/fault", &fault, {"X-Admin-Token: "}).status,
                 404L);
        QProcess visible;
        const QString visibleOrigin =
            start(visible, {"serve", "--data", data.path() + "/b", "--admin-token", "t0ken"});
        // The faulty mode serves again to tell an accepted token, 400, from a refused one, 403,
        // without setting a fault.
        QCOMPARE(
            client.request(visibleOrigin + "/__admin/fault", &bad, {"X-Admin-Token: t0ken"}).status,
            400L);
        QVERIFY(visible.readAllStandardError().contains("warning: --admin-token"));
        for (QProcess* process : {&plain, &visible}) {
            process->terminate();
            QVERIFY(process->waitForFinished(5000));
        }
    }

    // Two kinds of refusal are kept apart. Input that cannot be read as a request gets a 4xx
    // status; input that is well formed but not acceptable gets 200 and an error code in the body,
    // as for a JSON object without c.
    void malformedInputIsRefused_data() {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        // Has to be long, the type of Reply::status, because QCOMPARE does not compare values of
        // two different types.
        QTest::addColumn<long>("status");
        QTest::newRow("not JSON") << "GQ2.ashx" << QByteArray("application/json")
                                  << QByteArray("{\"c\":") << 400L;
        QTest::newRow("JSON array")
            << "GQ2.ashx" << QByteArray("application/json") << QByteArray("[\"O\"]") << 400L;
        QTest::newRow("no c") << "GQ2.ashx" << QByteArray("application/json") << QByteArray("{}")
                              << 200L;
        // 70000 letters are more than the 65536 bytes of the limit, so the size alone decides
        // here: the JSON itself is complete and valid.
        QTest::newRow("over 64 KiB")
            << "GQ2.ashx" << QByteArray("application/json")
            << "{\"c\":\"O\",\"z1\":\"" + QByteArray(70000, 'a') + "\"}" << 413L;
        // The text is an e-mail address that no account has, and the login is refused like any
        // other wrong one.
        QTest::newRow("SQL in the e-mail")
            << "GQ2.ashx" << QByteArray("application/json")
            << QByteArray("{\"c\":\"O\",\"z1\":\"' OR '1'='1\",\"z2\":\"' OR '1'='1\"}") << 200L;
        QTest::newRow("multipart without end")
            << "up4.ashx" << QByteArray("multipart/form-data, boundary=XYZ")
            << QByteArray("--XYZ\r\ncontent-disposition: form-data; name=\"w\"\r\n\r\nN") << 400L;
        QTest::newRow("multipart without boundary")
            << "up4.ashx" << QByteArray("multipart/form-data") << QByteArray("--XYZ\r\n\r\n")
            << 400L;
        QTest::newRow("multipart without file")
            << "up4.ashx" << QByteArray("multipart/form-data, boundary=XYZ")
            << QByteArray(
                   "--XYZ\r\nContent-Disposition: form-data; name=\"w\"\r\n\r\nN\r\n--XYZ\r\n"
                   "Content-Disposition: form-data; name=\"t\"\r\n\r\na.txt\r\n--XYZ--\r\n")
            << 200L;
        QTest::newRow("two files") << "up4.ashx" << QByteArray("multipart/form-data, boundary=XYZ")
                                   << QByteArray(
                                          "--XYZ\r\ncontent-disposition: form-data; name=\"a\"; "
                                          "filename=\"a\"\r\n\r\n1\r\n"
                                          "--XYZ\r\ncontent-disposition: form-data; name=\"b\"; "
                                          "filename=\"b\"\r\n\r\n2\r\n"
                                          "--XYZ--\r\n")
                                   << 400L;
    }
    void malformedInputIsRefused() {
        QFETCH(QString, endpoint);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(long, status);
        tests::DevServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        addAccount(server);
        Client client;
        // Logged in first, so that the rows for up4.ashx are refused for their body and not for a
        // missing session.
        QVERIFY(!login(client, server.baseUrl()).ping.isEmpty());
        const Reply reply =
            client.request(server.baseUrl() + endpoint, &body, {"Content-Type: " + contentType});
        QCOMPARE(reply.status, status);
        // Whatever the status, the body is a JSON object with a code and a message. The brace is
        // checked first because e() alone would also differ from "0" for a plain text page.
        QVERIFY2(reply.body.startsWith('{') && reply.e() != "0" &&
                     !reply.json().value("m").toString().isEmpty(),
                 reply.body.constData());
        // The service is still there and still right.
        Client next;
        QVERIFY(!login(next, server.baseUrl()).ping.isEmpty());
        // No row may leave a file behind, not even the one with two files, whose first part is
        // complete on its own.
        QCOMPARE(server.admin({"list-files", email}).output, QString());
    }

    void slowClientsDoNotBlockOthers_data() {
        QTest::addColumn<int>("slow");
        QTest::addColumn<QString>("from");  // the normal client's address
        // Every local client is 127.0.0.1: slow connections of one must not lock out the others.
        QTest::newRow("sixteen slow clients") << 16 << "127.0.0.1";
        QTest::newRow("forty slow clients") << 40 << "127.0.0.1";
        QTest::newRow("a flood from another address") << 40 << "127.0.0.2";
    }
    void slowClientsDoNotBlockOthers() {
        QFETCH(int, slow);
        QFETCH(QString, from);
        tests::DevServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        addAccount(server);
        // One byte every two seconds keeps each connection open and unfinished while the normal
        // client does its work. The destructor ends the sending at the end of the test.
        TricklingClients slowClients(portOf(server), slow, std::chrono::seconds(2));
        QVERIFY(slowClients.allConnected());
        QThread::msleep(500);  // every slow connection has been accepted and is being read

        // A normal client is served at once, not after the slow ones are given up on.
        Client client;
        // Eight seconds for each request is the measure of being served at once: a client that had
        // to queue behind the slow ones would time out and get empty codes.
        client.within(8).from(from.toLatin1().constData());
        const Codes codes = login(client, server.baseUrl());
        QVERIFY(!codes.ping.isEmpty());
        QCOMPARE(client.gq2(server.baseUrl(), {{"c", codes.ping}}).e(), "0");
    }

    void lateRequestHeadIsCut_data() {
        QTest::addColumn<bool>("https");
        QTest::newRow("head trickled over HTTP") << false;
        QTest::newRow("no TLS handshake") << true;
    }
    void lateRequestHeadIsCut() {
        QFETCH(bool, https);
        // The whole head, or the TLS handshake, has to be finished within 2 s.
        tests::DevServer server({.https = https, .extraArgs = {"--header-timeout", "2"}});
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        // One byte every half second: no single read waits long, the head as a whole is late.
        TricklingClients slowClient(portOf(server), https ? 0 : 1, std::chrono::milliseconds(500));
        // Sends nothing at all. Over HTTPS it is the connection under test, since the handshake
        // never begins; over HTTP it is merely idle and the trickling one is watched.
        RawConnection silent(portOf(server));
        // The conditional evaluates only the chosen side. That matters for HTTPS, where there are
        // no trickling clients and at(0) would throw.
        RawConnection& late = https ? silent : slowClient.at(0);
        bool ended = false;
        // Waits up to 8 s for a cut that is due after 2. What the service sends before it closes
        // is not looked at; only the end of the connection counts.
        late.receive(8000, &ended);
        QVERIFY(ended);
    }

    void uploadBodyMayPauseLongerThanAHead() {
        // A deadline of 1 s for the head, so that a pause of 3 s in the body clearly exceeds it.
        tests::DevServer server({.extraArgs = {"--header-timeout", "1"}});
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        addAccount(server);
        const QByteArray cookie = rawLogin(server);
        QVERIFY(!cookie.isEmpty());

        const QByteArray content(200000, 'v');
        const QByteArray body =
            "--XYZ\r\ncontent-disposition: form-data; name=\"a-inputFile\"; "
            "filename=\"pausa.bin\"\r\n\r\n" +
            content +
            "\r\n--XYZ\r\nContent-Disposition: form-data; name=\"w\"\r\n\r\nN\r\n--XYZ\r\n"
            "Content-Disposition: form-data; name=\"t\"\r\n\r\npausa.bin\r\n--XYZ--\r\n";
        RawConnection upload(portOf(server));
        // The head and the first 100000 bytes of the body go out together, so the head is in time
        // and the pause falls into the body, in the middle of the file's content.
        QVERIFY(upload.send(
            "POST /es/up4.ashx HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie +
            "\r\nContent-Type: multipart/form-data; boundary=XYZ\r\nContent-Length: " +
            QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body.left(100000)));
        QThread::msleep(3000);  // three head deadlines: the body is not held to them
        QVERIFY(upload.send(body.mid(100000)));
        const QByteArray reply = upload.receive(10000);
        QVERIFY2(reply.startsWith("HTTP/1.1 200") && reply.contains("\"e\":\"0\""),
                 reply.constData());
        // All 200000 bytes are listed, so the two halves were joined with nothing lost at the
        // pause.
        QVERIFY(server.admin({"list-files", email}).output.contains("\tpausa.bin\t200000\t"));
    }

    void accountPasswordComesOnStandardInput() {
        tests::DevServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        // Neither an argument nor any input gives a password, so no account may be created. The
        // message has to say where the password is expected.
        const auto none = server.admin({"add-account", "eva@velmora.test"});
        QCOMPARE(none.exitCode, 1);
        QVERIFY2(none.output.contains("standard input"), qPrintable(none.output));
        // One line: its end (LF or CR LF) is not part of the password, spaces are.
        QCOMPARE(
            server.admin({"add-account", "eva@velmora.test"}, "con espacio \r\nresto\n").exitCode,
            0);
        // The password as an argument still works, with a warning.
        const auto visible = server.admin({"add-account", "rosa@velmora.test", "clave"});
        QCOMPARE(visible.exitCode, 0);
        QVERIFY2(visible.output.contains("warning"), qPrintable(visible.output));

        Client client;
        // The input given above was a line with a space before its CR LF, then a second line. The
        // password without that space is refused here and the one with it accepted below, so only
        // the line end was removed, and the second line was ignored.
        QCOMPARE(client
                     .gq2(server.baseUrl(),
                          {{"c", "O"}, {"z1", "eva@velmora.test"}, {"z2", "con espacio"}})
                     .e(),
                 "1");
        QCOMPARE(client
                     .gq2(server.baseUrl(),
                          {{"c", "O"}, {"z1", "eva@velmora.test"}, {"z2", "con espacio "}})
                     .e(),
                 "0");
        QCOMPARE(
            client.gq2(server.baseUrl(), {{"c", "O"}, {"z1", "rosa@velmora.test"}, {"z2", "clave"}})
                .e(),
            "0");
    }

    void httpsWithTestCa() {
        tests::DevServer server({.https = true});
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        QVERIFY(server.baseUrl().startsWith("https://127.0.0.1:"));
        addAccount(server);
        // Trusts only the test authority that issued the service's certificate; the untrusting
        // client further down does not know it.
        Client trusting(server.caFile());
        const Codes codes = login(trusting, server.baseUrl());
        QVERIFY(!codes.folderList.isEmpty());
        QCOMPARE(trusting.upload(server.baseUrl(), "por TLS", "/tmp/tls.txt", {}).e(), "0");
        // The certificate has to be valid for the name as well as for the address. replace()
        // changes the string in place, so it works on a copy.
        const QString localhost = QString(server.baseUrl()).replace("127.0.0.1", "localhost");
        QCOMPARE(trusting.gq2(localhost, {{"c", "O"}, {"z1", email}, {"z2", password}}).e(), "0");
        // Faults work over HTTPS too. It is set after the logins and hits the very next command.
        QVERIFY(server.setFault({{"path", "/es/GQ2.ashx"}, {"mode", "refuse"}, {"e", "3"}}));
        QCOMPARE(trusting.gq2(server.baseUrl(), {{"c", codes.ping}}).e(), "3");

        Client untrusting;  // the system's authorities only
        // The handshake fails on the certificate, so no HTTP request is sent and the transport
        // code is what has to be checked.
        QCOMPARE(untrusting.gq2(server.baseUrl(), {{"c", "O"}}).code,
                 CURLE_PEER_FAILED_VERIFICATION);
    }

    void webHostAndPublishedBuilds() {
        tests::DevServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        QTemporaryDir keys;
        const QString pub = keys.filePath("key.pub"), sec = keys.filePath("key.sec");
        QProcess minisign;
        // -W creates a key without a password. Otherwise minisign would ask for one, and nobody
        // could answer it here.
        minisign.start("minisign", {"-G", "-W", "-p", pub, "-s", sec});
        QVERIFY(minisign.waitForFinished(30000) && minisign.exitCode() == 0);
        const QString installer = keys.filePath("velmora-tools-setup.run");
        QFile file(installer);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\necho instalando\n");
        file.close();

        Client client;
        // Before the first build is published the update document exists but names no stable
        // version.
        QVERIFY(!client.get(server.webBaseUrl() + "/plugins/es/trelvan/versioninfo.html")
                     .body.contains("<stable"));
        auto result = server.admin({"publish-build", "129", "--installer", installer,
                                    "--secret-key", sec, "--fix", "viejo"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.output));
        // The change text contains an ampersand, angle brackets and an accented letter, to check
        // further down that the service escapes the first two and keeps the last.
        result = server.admin({"publish-build", "130", "--installer", installer, "--secret-key",
                               sec, "--change", "Nueva bandeja & <más>", "--add", "Carpetas",
                               "--fix", "Subidas largas"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.output));
        // A missing installer makes the command fail. Build 131 must then not appear as the stable
        // version, which the check for 130 below also covers.
        QCOMPARE(
            server
                .admin({"publish-build", "131", "--installer", "/nonexistent", "--secret-key", sec})
                .exitCode,
            1);
        QCOMPARE(server.admin({"set-help", "Ayuda: <b>arrastre</b> sus archivos"}).exitCode, 0);

        const QByteArray info =
            client.get(server.webBaseUrl() + "/plugins/es/trelvan/versioninfo.html").body;
        QVERIFY2(info.contains("<stable value=\"130\">"), info.constData());
        const QByteArray detail =
            client.get(server.webBaseUrl() + "/plugins/es/trelvan/versiondetail.html").body;
        // The newer build does not replace the older one: the details keep both, while versioninfo
        // names only 130 as stable.
        QVERIFY(detail.contains("<build version=\"130\">"));
        QVERIFY(detail.contains("<build version=\"129\">"));
        QVERIFY(detail.contains("<change>Nueva bandeja &amp; &lt;más&gt;</change>"));
        QVERIFY(detail.contains("<add>Carpetas</add>"));
        QVERIFY(detail.contains("<fix>Subidas largas</fix>"));
        // Picks the address out of the attribute. Each [^"]+ cannot cross a quote, so the match
        // stays inside the url, and /130/ ties it to the newer of the two builds.
        const QRegularExpression download(
            "<download platform=\"LINUX\" url=\"([^\"]+/130/[^\"]+)\"");
        const QRegularExpressionMatch match = download.match(QString::fromUtf8(detail));
        QVERIFY2(match.hasMatch(), detail.constData());
        const QString url = match.captured(1);
        QVERIFY(url.startsWith(server.webBaseUrl() + "/"));

        // The published installer and its signature verify with the public key.
        const Reply body = client.get(url);
        QCOMPARE(body.status, 200L);
        QCOMPARE(body.body, QByteArray("#!/bin/sh\necho instalando\n"));
        const Reply signature = client.get(url + ".minisig");
        QCOMPARE(signature.status, 200L);
        // The trusted comment names the build and the file, as the updater requires.
        QVERIFY2(signature.body.contains(
                     "\ntrusted comment: velmora build 130 file velmora-tools-setup.run\n"),
                 signature.body.constData());
        // For a file given with -m, minisign looks for the signature under the same name plus
        // .minisig, so the second name follows from the first.
        QFile got(keys.filePath("got.run")), gotSig(keys.filePath("got.run.minisig"));
        QVERIFY(got.open(QIODevice::WriteOnly) && gotSig.open(QIODevice::WriteOnly));
        got.write(body.body);
        gotSig.write(signature.body);
        // Both files are closed before minisign starts, since bytes still in Qt's buffer would be
        // missing from what it reads.
        got.close();
        gotSig.close();
        minisign.start("minisign", {"-V", "-p", pub, "-m", got.fileName()});
        QVERIFY(minisign.waitForFinished(30000));
        QCOMPARE(minisign.exitCode(), 0);

        // The help text comes back as it was set, markup included, unlike the change texts above,
        // which are escaped.
        QCOMPARE(client.get(server.webBaseUrl() + "/plugins/es/trelvan/helpdetail.html").body,
                 QByteArray("Ayuda: <b>arrastre</b> sus archivos"));
        for (const char* page : {"/es/", "/es/signup.aspx", "/es_tools.html", "/autoupdatetrv"})
            QCOMPARE(client.get(server.webBaseUrl() + page).status, 200L);
        // The fixed download address leads to the newest build, whichever that is.
        QVERIFY(
            client.get(server.webBaseUrl() + "/autoupdatetrv").body.contains("/downloads/130/"));
        // The slashes are percent-encoded because libcurl would fold plain dot segments before
        // sending. So the service itself receives them, and it must not walk out of the build's
        // folder.
        QCOMPARE(client.get(server.webBaseUrl() + "/downloads/130/..%2F..%2Fvelmora.db").status,
                 404L);
    }

    // A Debian package is published only as the build its version names, and only trelvan's.
    void publishPackage_data() {
        QTest::addColumn<QString>("package");
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("build");
        QTest::addColumn<QString>("refusal");  // empty: published
        QTest::newRow("its build") << "trelvan"
                                   << "1.0.131-1" << 131 << "";
        QTest::newRow("another build") << "trelvan"
                                       << "1.0.131-1" << 132 << "is not of build 132";
        // 131 is contained in 1131 but is not the same number. The build has to match a whole
        // component of the version, so comparing only the ending would be wrong.
        QTest::newRow("build as a prefix") << "trelvan"
                                           << "1.0.1131-1" << 131 << "is not of build 131";
        QTest::newRow("another package") << "otro"
                                         << "1.0.131-1" << 131 << "not trelvan";
        QTest::newRow("not a package") << ""
                                       << "" << 131 << "not a Debian package";
    }
    void publishPackage() {
        QFETCH(QString, package);
        QFETCH(QString, version);
        QFETCH(int, build);
        QFETCH(QString, refusal);
        tests::DevServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        QTemporaryDir dir;
        const QString sec = dir.filePath("key.sec");
        QProcess tool;
        tool.start("minisign", {"-G", "-W", "-p", dir.filePath("key.pub"), "-s", sec});
        QVERIFY(tool.waitForFinished(30000) && tool.exitCode() == 0);
        // The file name carries no version. The build can therefore be found only inside the
        // package, and a refusal cannot come from the name.
        const QString deb = dir.filePath("trelvan_new_amd64.deb");
        if (package.isEmpty()) {
            QFile f(deb);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Begins like the archive format that Debian packages use, but has no members after
            // that. A check of the first bytes alone would let it pass.
            f.write("!<arch>\nnot really\n");
        } else {
            QVERIFY(QDir().mkpath(dir.filePath("root/DEBIAN")));
            QFile control(dir.filePath("root/DEBIAN/control"));
            QVERIFY(control.open(QIODevice::WriteOnly));
            // The fields dpkg-deb needs to build a package. There is nothing in it apart from this
            // control file.
            control.write(
                QString(
                    "Package: %1\nVersion: %2\nArchitecture: all\nMaintainer: T <t@velmora.test>\n"
                    "Description: test\n")
                    .arg(package, version)
                    .toUtf8());
            // Closed first so that the text is on disk when dpkg-deb reads it.
            control.close();
            // --root-owner-group records root as the owner of the contents, so the test can run as
            // an ordinary user. The process object can be used again because minisign has
            // finished.
            tool.start("dpkg-deb", {"--root-owner-group", "--build", dir.filePath("root"), deb});
            QVERIFY(tool.waitForFinished(30000) && tool.exitCode() == 0);
        }
        const auto result = server.admin(
            {"publish-build", QString::number(build), "--installer", deb, "--secret-key", sec});
        // Where an accepted installer is kept: a folder for each build, under the name the file
        // already had.
        const QString published = server.dataDir() + "/web/downloads/" + QString::number(build) +
                                  "/trelvan_new_amd64.deb";
        if (refusal.isEmpty()) {
            QVERIFY2(result.exitCode == 0, qPrintable(result.output));
            // The installer and its signature have to appear together, since the download is
            // checked against the second file.
            QVERIFY(QFile::exists(published) && QFile::exists(published + ".minisig"));
        } else {
            QCOMPARE(result.exitCode, 1);
            QVERIFY2(result.output.contains(refusal), qPrintable(result.output));
            // A refused package leaves no installer in the download folder, so the refusal has to
            // come before the copy or undo it.
            QVERIFY(!QFile::exists(published));
        }
    }
};

// A QCoreApplication is enough: the tests open no window, but QProcess and qWaitFor rely on Qt's
// event handling. As this class is defined in a source file too, its moc output is included below.
QTEST_GUILESS_MAIN(TestDevServer)
#include "test_devserver.moc"
