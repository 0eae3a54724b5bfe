// Single-instance channel: role decision, argument round trip, stale socket, malformed
// messages, another user, switching off.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <future>

#include "trelvan/core/instance_channel.h"
#include "trelvan/core/launch_token.h"

using namespace trelvan;
using Role = InstanceChannel::Role;

namespace {

// Runs fn on another thread while this one keeps serving events; returns its result.
template <typename Fn>
auto offThread(Fn fn) {
    auto future = std::async(std::launch::async, fn);
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QTest::qWait(5);
    return future.get();
}

// Writes raw bytes as a client, then waits for the server to hang up; true when the server
// answered the acknowledgement byte.
bool sendRaw(const QString& path, const QByteArray& bytes) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(2000)) return false;
    socket.write(bytes);
    socket.waitForBytesWritten(2000);
    QByteArray answer;
    while (socket.state() == QLocalSocket::ConnectedState && socket.waitForReadyRead(7000))
        answer += socket.readAll();
    answer += socket.readAll();
    return answer == QByteArray(1, InstanceChannel::kAck);
}

QByteArray frame(char version, quint32 length, const QByteArray& payload) {
    QByteArray header(5, '\0');
    header[0] = version;
    qToBigEndian(length, header.data() + 1);
    return header + payload;
}

}  // namespace

class TestInstanceChannel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void argumentsTravelIntact() {
        QTemporaryDir dir;
        InstanceChannel primary(dir.path());
        QCOMPARE(primary.start(), Role::Primary);
        QSignalSpy received(&primary, &InstanceChannel::otherInstance);
        InstanceChannel second(dir.path());
        QCOMPARE(second.start(), Role::Secondary);

        const QStringList args{"/tmp/a|b.pdf", "/home/u/with space/x.pdf", u"/tmp/Año €/ñ.pdf"_qs,
                               "", "QQQ"};
        QVERIFY(offThread([&] { return second.send(args); }));
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.first().first().toStringList(), args);
        // A primary never sends to itself.
        QVERIFY(!primary.send({"x"}));
    }

    void staleSocketIsReplaced() {
        QTemporaryDir dir;
        InstanceChannel primary(dir.path());
        // A socket file left by a crashed primary: bound, never listened, closed.
        const QByteArray path = QFile::encodeName(primary.socketPath());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        qstrncpy(addr.sun_path, path.constData(), sizeof addr.sun_path);
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
        QVERIFY(QFile::exists(primary.socketPath()));

        QCOMPARE(primary.start(), Role::Primary);
        QSignalSpy received(&primary, &InstanceChannel::otherInstance);
        InstanceChannel second(dir.path());
        QCOMPARE(second.start(), Role::Secondary);
        QVERIFY(offThread([&] { return second.send({"/f"}); }));
        QCOMPARE(received.count(), 1);
    }

    void malformedMessageIsIgnored_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = InstanceChannel::encodeMessage({"/a"});
        QTest::newRow("unknown version") << frame(9, good.size() - 5, good.mid(5));
        QTest::newRow("length beyond the limit") << frame(1, InstanceChannel::kMaxPayload + 1, "x");
        QTest::newRow("list count beyond the payload")
            << frame(1, 4, QByteArray("\x7f\xff\xff\xff", 4));
        QTest::newRow("odd string length") << frame(1, 9, QByteArray("\0\0\0\1\0\0\0\3x", 9));
        QTest::newRow("bytes after the list") << frame(1, good.size() - 5 + 2, good.mid(5) + "zz");
        QTest::newRow("truncated, then hang-up") << good.left(good.size() - 2);
        QTest::newRow("garbage") << QByteArray("hello|world|");
    }
    void malformedMessageIsIgnored() {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        InstanceChannel primary(dir.path());
        QCOMPARE(primary.start(), Role::Primary);
        QSignalSpy received(&primary, &InstanceChannel::otherInstance);
        const QString path = primary.socketPath();
        QVERIFY(!offThread([&] { return sendRaw(path, bytes); }));
        QCOMPARE(received.count(), 0);
        // The channel still serves well-formed messages.
        QVERIFY(offThread([&] {
            return sendRaw(
                path, InstanceChannel::encodeMessage({"/ok"}, InstanceChannel::kVersionOneShot));
        }));
        QCOMPARE(received.count(), 1);
    }

    // A list is recorded before the sender hears that it was taken; one the recorder refuses
    // is reported as not delivered and never handled. An earlier build's one-step message is
    // recorded too.
    void recorderDecidesBeforeTheAnswer() {
        QTemporaryDir dir;
        InstanceChannel primary(dir.path());
        QCOMPARE(primary.start(), Role::Primary);
        QSignalSpy received(&primary, &InstanceChannel::otherInstance);
        QList<QStringList> recorded;
        bool accept = true;
        primary.setRecorder([&](const QStringList& args) {
            recorded << args;
            return accept;
        });
        InstanceChannel second(dir.path());
        QCOMPARE(second.start(), Role::Secondary);
        QVERIFY(offThread([&] { return second.send({"/a"}); }));
        QCOMPARE(recorded, QList<QStringList>({{"/a"}}));
        QCOMPARE(received.count(), 1);
        accept = false;
        QVERIFY(!offThread([&] { return second.send({"/b"}); }));
        QCOMPARE(recorded.size(), 2);
        QCOMPARE(received.count(), 1);
        accept = true;
        const QString path = primary.socketPath();
        QVERIFY(offThread([&] {
            return sendRaw(
                path, InstanceChannel::encodeMessage({"/c"}, InstanceChannel::kVersionOneShot));
        }));
        QCOMPARE(recorded.last(), QStringList{"/c"});
        QCOMPARE(received.count(), 2);
    }

    // A receiver that does not take the list within the sender's time limit (a stopped program,
    // here one whose thread is busy) never takes it afterwards: the sender withdrew it. So does a
    // sender that hangs up after the receiver's "ready".
    void lateReceiverDropsTheWithdrawnList() {
        QTemporaryDir dir;
        InstanceChannel primary(dir.path());
        QCOMPARE(primary.start(), Role::Primary);
        QSignalSpy received(&primary, &InstanceChannel::otherInstance);
        int recorded = 0;
        primary.setRecorder([&](const QStringList&) { return ++recorded > 0; });
        InstanceChannel second(dir.path());
        QCOMPARE(second.start(), Role::Secondary);
        auto late = std::async(std::launch::async, [&] { return second.send({"/tarde"}, 300); });
        QVERIFY(late.wait_for(std::chrono::seconds(10)) == std::future_status::ready);
        QVERIFY(!late.get());
        QTest::qWait(300);  // this thread serves again: the message is read now
        QCOMPARE(recorded, 0);
        QCOMPARE(received.count(), 0);

        const QString path = primary.socketPath();
        const QByteArray answer = offThread([&] {
            QLocalSocket socket;
            socket.connectToServer(path);
            socket.waitForConnected(2000);
            socket.write(InstanceChannel::encodeMessage({"/retirado"}));
            socket.waitForBytesWritten(2000);
            socket.waitForReadyRead(5000);
            return socket.readAll();  // hangs up without the go-ahead
        });
        QCOMPARE(answer, QByteArray(1, InstanceChannel::kReady));
        QTest::qWait(300);
        QCOMPARE(recorded, 0);
        QCOMPARE(received.count(), 0);
        QVERIFY(offThread([&] { return second.send({"/a tiempo"}); }));
        QCOMPARE(recorded, 1);
        QCOMPARE(received.count(), 1);
    }

    // The data folder's channel: its lock is held on the folder itself, so a start with another
    // runtime folder finds the running program, and hands its list over through the folder's
    // socket.
    void dataFolderChannel() {
        QTemporaryDir data;
        auto primary = InstanceChannel::forDataFolder(data.path());
        QCOMPARE(primary->claim(), Role::Primary);
        QCOMPARE(primary->serve(), Role::Primary);
        QSignalSpy received(primary.get(), &InstanceChannel::otherInstance);
        auto second = InstanceChannel::forDataFolder(data.path() + "/");
        QCOMPARE(second->claim(), Role::Secondary);
        QVERIFY(offThread([&] { return second->send({"/datos.pdf"}); }));
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.first().first().toStringList(), QStringList{"/datos.pdf"});
        // Another folder is another program.
        QTemporaryDir other;
        auto elsewhere = InstanceChannel::forDataFolder(other.path());
        QCOMPARE(elsewhere->claim(), Role::Primary);
        // Released with the process (here: stop), the folder can be claimed again.
        primary->stop();
        auto next = InstanceChannel::forDataFolder(data.path());
        QCOMPARE(next->claim(), Role::Primary);
    }

    void otherUserIsDropped() {
        if (::geteuid() != 0) QSKIP("needs root to act as another user");
        QTemporaryDir dir;
        InstanceChannel primary(dir.path());
        QCOMPARE(primary.start(), Role::Primary);
        QSignalSpy received(&primary, &InstanceChannel::otherInstance);
        // Open the file permissions so that only the peer check stands in the way.
        ::chmod(QFile::encodeName(dir.path()).constData(), 0777);
        ::chmod(QFile::encodeName(primary.socketPath()).constData(), 0777);
        const QByteArray path = QFile::encodeName(primary.socketPath());
        const QByteArray message = InstanceChannel::encodeMessage({"/etc/shadow"});
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            qstrncpy(addr.sun_path, path.constData(), sizeof addr.sun_path);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(4);
            if (::write(fd, message.constData(), size_t(message.size())) != message.size())
                ::_exit(5);
            char ack = 0;
            ::_exit(::read(fd, &ack, 1) == 1 ? 0 : 1);  // 1: hung up without acknowledging
        }
        int status = 0;
        QDeadlineTimer deadline(10000);
        while (::waitpid(child, &status, WNOHANG) == 0 && !deadline.hasExpired()) QTest::qWait(10);
        QVERIFY(WIFEXITED(status));
        // Dropped before the message was written (5) or after it, without an answer (1): which
        // one depends on timing (a slower build sees the first); never acknowledged (0).
        QVERIFY2(WEXITSTATUS(status) == 1 || WEXITSTATUS(status) == 5,
                 qPrintable(QString::number(WEXITSTATUS(status))));
        QCOMPARE(received.count(), 0);
    }

    void stopHandsTheChannelOver() {
        QTemporaryDir dir;
        auto failing = std::make_unique<InstanceChannel>(dir.path());
        QCOMPARE(failing->start(), Role::Primary);
        failing->stop();
        QCOMPARE(failing->role(), Role::Unguarded);
        QVERIFY(!QFile::exists(failing->socketPath()));

        InstanceChannel restarted(dir.path());
        QCOMPARE(restarted.start(), Role::Primary);
        QSignalSpy received(&restarted, &InstanceChannel::otherInstance);
        InstanceChannel second(dir.path());
        QCOMPARE(second.start(), Role::Secondary);
        QVERIFY(offThread([&] { return second.send({"/x"}); }));
        QCOMPARE(received.count(), 1);
        QCOMPARE(failing->role(), Role::Unguarded);
    }

    void secondaryWithoutServerGivesUp() {
        QTemporaryDir dir;
        InstanceChannel holder(dir.path());
        QCOMPARE(holder.start(), Role::Primary);
        // The lock stays held, but nobody serves: the sender retries until its deadline.
        QLocalServer::removeServer(holder.socketPath());
        InstanceChannel second(dir.path());
        QCOMPARE(second.start(), Role::Secondary);
        QElapsedTimer t;
        t.start();
        QVERIFY(!second.send({"/x"}, 400));
        QVERIFY(t.elapsed() >= 300);
    }

    void unusableDirectoryRunsUnguarded_data() {
        QTest::addColumn<QString>("directory");
        QTest::newRow("missing") << "/proc/no-such-dir";
        QTest::newRow("none (a refused runtime folder)") << "";
    }
    void unusableDirectoryRunsUnguarded() {
        QFETCH(QString, directory);
        QTemporaryDir cwd;
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(cwd.path()));
        InstanceChannel channel(directory);
        const Role role = channel.start();
        QDir::setCurrent(before);
        QCOMPARE(role, Role::Unguarded);
        QVERIFY(!channel.send({"/x"}));
        QVERIFY(QDir(cwd.path()).isEmpty());  // nothing made in the working folder instead
    }

    // A start from another session, a terminal over SSH or a script without a display meets
    // the same channel as the desktop's own start.
    void channelNameIsPerUser_data() {
        QTest::addColumn<QByteArray>("sessionId");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("waylandDisplay");
        QTest::newRow("desktop session")
            << QByteArray("2") << QByteArray(":0") << QByteArray("wayland-0");
        QTest::newRow("terminal over SSH") << QByteArray("c7") << QByteArray() << QByteArray();
        QTest::newRow("script, no session") << QByteArray() << QByteArray() << QByteArray();
    }
    void channelNameIsPerUser() {
        QFETCH(QByteArray, sessionId);
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, waylandDisplay);
        const auto set = [](const char* name, const QByteArray& value) {
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, value);
        };
        set("XDG_SESSION_ID", sessionId);
        set("DISPLAY", display);
        set("WAYLAND_DISPLAY", waylandDisplay);
        QCOMPARE(InstanceChannel::channelName("VelmoraTrvCLI"),
                 "tuniqueinstance_VelmoraTrvCLI-u" + QString::number(::geteuid()));
        for (const char* name : {"XDG_SESSION_ID", "DISPLAY", "WAYLAND_DISPLAY"}) qunsetenv(name);
    }

    // The role is decided by the lock before the channel is served: a start that finds the lock
    // taken is secondary without serving anything, and the one holding it serves only on serve().
    void claimThenServe() {
        QTemporaryDir dir;
        InstanceChannel primary(dir.path());
        QCOMPARE(primary.claim(), Role::Primary);
        QVERIFY(!QFile::exists(primary.socketPath()));
        InstanceChannel second(dir.path());
        QCOMPARE(second.claim(), Role::Secondary);
        QCOMPARE(primary.serve(), Role::Primary);
        QVERIFY(QFile::exists(primary.socketPath()));
        QSignalSpy received(&primary, &InstanceChannel::otherInstance);
        QVERIFY(offThread([&] { return second.send({"/a"}); }));
        QCOMPARE(received.count(), 1);
    }

    // A later start's token travels as one more argument; the running program takes it out and
    // restores the window for it, except for a close request.
    void launchTokenOfALaterStart_data() {
        QTest::addColumn<QStringList>("received");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("restores");
        const QString m = trelvan::launchtoken::marker("id_TIME5");
        QTest::newRow("menu launch") << QStringList{m} << "id_TIME5" << QStringList{} << true;
        QTest::newRow("files and token")
            << QStringList{"/a.pdf", m} << "id_TIME5" << QStringList{"/a.pdf"} << true;
        QTest::newRow("no token") << QStringList{"/a.pdf"} << "" << QStringList{"/a.pdf"} << false;
        QTest::newRow("close request, stale token")
            << QStringList{"QQQ", m} << "id_TIME5" << QStringList{"QQQ"} << false;
        QTest::newRow("QQQ only later is a file name")
            << QStringList{"/b.pdf", "QQQ", m} << "id_TIME5" << QStringList{"/b.pdf", "QQQ"}
            << true;
    }
    void launchTokenOfALaterStart() {
        QFETCH(QStringList, received);
        QFETCH(QString, token);
        QFETCH(QStringList, files);
        QFETCH(bool, restores);
        QCOMPARE(trelvan::launchtoken::take(received), token);
        QCOMPARE(received, files);
        QCOMPARE(trelvan::launchtoken::bringsWindowBack(token, received), restores);
    }
};

QTEST_GUILESS_MAIN(TestInstanceChannel)
#include "test_instance_channel.moc"
