// A hostile or broken service, end to end: the reference service's fault injection (failed,
// stalled and dropped requests, oversized, deeply nested and malformed answers), crafted folder
// lists and certificates that must be refused. In every case: the right message, an event loop
// that keeps running, nothing lost from the queue and no crash.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include "platform/qt_prompter.h"
#include "service_fixture.h"
#include "trelvan/controls/vl_btn.h"

namespace {

// Both texts are compared character for character, so the blank before the line break counts. The
// linking steps put "[S1] " or "[S2] " in front of it; the refused certificates below expect it
// without a prefix and followed by a cause.
const QString kConnectFailure = QString::fromUtf8(
    "No se pudo realizar el registro de la aplicación. \r\n"
    "Por favor, compruebe su email y contraseña o inténtelo más tarde. Gracias.");
// Ends in two blanks, and the command's code follows directly: "Error [503]. " + this + code.
// Trimming the blanks would break the exact comparisons below.
const QString kCommandFailure = QString::fromUtf8("No se pudo procesar el comando indicado.  ");
constexpr int kWaitLimitMs = 2000;  // the workers' wait limit in these tests
constexpr int kStallMs = 30000;     // far beyond it

// The same n and seed give the same bytes, so a test can hash them again. The i / 251 term shifts
// the pattern by one every 251 bytes, which keeps it from simply repeating every 256. With seed
// 'b' (98), byte 0 is 98, byte 1 is 105 and byte 251 is 98 + 1757 + 1 = 1856, cut to 64.
QByteArray content(int n, char seed) {
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i) b[i] = char(seed + i * 7 + i / 251);
    return b;
}

// Creates the missing directories and gives the path back, so a call can stand inside a list of
// files to drop. An empty string means the file could not be opened. The file is closed on return,
// before the window gets to read it.
QString writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(data);
    return path;
}

// Ticks every 50 ms and keeps the longest gap between two ticks: a long gap means the main
// thread was blocked and the program did not respond.
class Heartbeat {
public:
    // The clock starts together with the object and last_ is 0, so the time up to the first tick
    // counts as a gap too. Ticks at 50, 100 and 1700 ms give a longest gap of 1600.
    Heartbeat() {
        clock_.start();
        timer_.setInterval(50);
        // The connection needs no context object: the timer is a member, so it ends together with
        // the object whose this pointer the lambda holds.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.elapsed();
            maxGap_ = std::max(maxGap_, now - last_);
            last_ = now;
            ++ticks_;
        });
        timer_.start();
    }
    // A gap counts once the tick that ends it has run. Read this after the event loop has turned
    // again; while the thread is still blocked, or before the first tick, the value does not yet
    // show the delay.
    qint64 maxGap() const { return maxGap_; }
    int ticks() const { return ticks_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0, maxGap_ = 0;
    int ticks_ = 0;
};
// Generous for a loaded two-core machine, far below any wait on the service.
constexpr qint64 kMaxGapMs = 1500;

// The code of a named command as the window keeps it.
QString codeOf(const TTrvW* w, const QString& command) {
    // These three codes come with the service's start answer, so a test can name the command but
    // not spell out its code in advance. Other names, such as "O28" or "001b", already are the
    // code and come back unchanged.
    if (command == "folders") return trvwState(w).codes.folderListCode;
    if (command == "connect") return trvwState(w).codes.connectCode;
    if (command == "ping") return trvwState(w).codes.pingCode;
    return command;
}

// Reads the top level only: a submenu adds just its title, and a separator adds an empty string.
QStringList menuCaptions(const QMenu* menu) {
    QStringList out;
    for (const QAction* a : menu->actions()) out << a->text();
    return out;
}

// True only if openssl started, ended within 30 seconds by itself and returned 0. The exit code is
// looked at last because it means nothing after a crash or a timeout. With the channels merged,
// the warning shows what openssl wrote to its error output.
bool runOpenssl(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("openssl", args);
    const bool ok =
        p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok) qWarning().noquote() << "openssl" << args.join(' ') << p.readAll();
    return ok;
}

// Real message boxes (QtPrompter) while it lives: it notes how each box shows its text and
// closes the box, as a user pressing Enter would.
class BoxWatcher {
public:
    // The format is kept beside the text because the text alone proves nothing: a label holds the
    // same string whether it shows the tags as characters or turns them into a link.
    struct Seen {
        Qt::TextFormat format;
        QString text;
    };
    // Puts the real prompter in place of the one in use, so create it after the fixture and before
    // the requests that may fail. The timer fires in whichever event loop is running, and so also
    // reaches a box that holds its caller in a modal loop.
    BoxWatcher() {
        platform::Prompter::setInstance(&real_);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(top);
                if (!box || !box->isVisible()) continue;
                // The object name Qt itself gives to the label with the main text of a message
                // box. A box without such a label is neither noted nor closed.
                const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
                if (!label) continue;
                seen.append({label->textFormat(), label->text()});
                // Closing hides the box, so the visibility check skips it on the next tick. That
                // makes the length of seen a count of boxes and not of ticks.
                box->done(QMessageBox::Ok);
            }
        });
        timer_.start(50);
    }
    // Runs before the members are destroyed, so the global pointer no longer names real_ when it
    // goes away.
    ~BoxWatcher() { platform::Prompter::setInstance(nullptr); }
    QList<Seen> seen;

private:
    platform::QtPrompter real_;
    QTimer timer_;
};

}  // namespace

// Each test function builds its own ServiceFixture, so faults, stored files and messages do not
// carry over from one row to the next. The usual course is to arm a fault, act on the window, wait
// for a prompt and then for idle, and compare the messages, the log and what the service has
// stored.
class TestHostile : public QObject {
    Q_OBJECT

    // Links the window with the account (faults armed beforehand act during the linking).
    static void link(ServiceFixture& fx) {
        fx.writeConfig(fx.config());
        fx.create();
        // Must come after the window exists and before the preferences are accepted, which starts
        // the requests. Otherwise a stalled first step would wait for the default limit and not
        // for two seconds.
        trvwState(fx.w()).workerWaitLimitMs = kWaitLimitMs;
        fx.prompter.clear();
        fx.acceptPreferences(ServiceFixture::kEmail, ServiceFixture::kPassword, true);
    }

    // A line of the service's file list is split by tabs: field 0 is the folder id, 1 the name and
    // 3 the SHA-256 of the content, as the tests here and below read them.
    static QStringList storedNames(ServiceFixture& fx) {
        QStringList names;
        for (const QString& line : fx.files()) names << line.split('\t').value(1);
        return names;
    }

private Q_SLOTS:
    // Runs before each data row, so the window behaves the same on a desktop with a tray and on a
    // machine without one.
    void init() { TTrvW::setTrayAvailableOverride(true); }
    // Qt Test calls this after a failed row as well, so the override does not outlive the test
    // that needed it.
    void cleanup() { TTrvW::setTrayAvailableOverride(std::nullopt); }

    // A failure at each step of the linking chain: its own message and log line, the chain
    // stops there, and the program goes on running.
    void failuresWhileConnecting_data() {
        // The rows are built before any service runs, so they leave %1 where the code goes and the
        // test fills it in later. The last column also picks the way back: with no session the
        // connect button is there, with an open one a new start is needed.
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QString>("message");  // %1: the code of the failed command
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<bool>("sessionOpen");
        const QString s1 = "[S1] " + kConnectFailure, s2 = "[S2] " + kConnectFailure;
        // All the steps use the same path, so the command field is what aims the fault at one of
        // them and lets the earlier ones pass.
        auto status = [](const char* command, int code) {
            return QJsonDocument(QJsonObject{{"path", "/es/GQ2.ashx"},
                                             {"mode", "status"},
                                             {"status", code},
                                             {"command", command}})
                .toJson(QJsonDocument::Compact);
        };
        QTest::newRow("500 on step 1")
            << status("O28", 500) << s1 << "ERROR register credentials. " << false;
        // Steps 1 and 2 write the same log line, so the "[S2]" in the message is what shows which
        // of them failed.
        QTest::newRow("502 on step 2")
            << status("O27", 502) << s2 << "ERROR register credentials. " << false;
        QTest::newRow("503 on 001b")
            << status("001b", 503) << "Error [503]. " + kCommandFailure + "%1"
            << "ERROR [503] Command: %1" << true;
        QTest::newRow("500 on the folder list")
            << status("folders", 500) << "Error [500]. " + kCommandFailure + "%1"
            << "ERROR [500] Command: %1" << true;
        QTest::newRow("504 on connect")
            << status("connect", 504) << "Error [504]. " + kCommandFailure + "%1"
            << "ERROR [504] Command: %1" << true;

        // The stall lasts 30 s against a wait limit of 2 s, so the worker gives up first. The
        // program reports a request that got no answer as code 500, although the service sent no
        // status.
        auto stall = [](const char* command) {
            return QJsonDocument(QJsonObject{{"path", "/es/GQ2.ashx"},
                                             {"mode", "stall"},
                                             {"ms", kStallMs},
                                             {"command", command}})
                .toJson(QJsonDocument::Compact);
        };
        // The log line differs from the "500 on step 1" row, where the service did answer. The
        // test relies on this: "erróneo: 500" in the expected line tells it to look for a cause in
        // the message.
        QTest::newRow("stalled step 1") << stall("O28") << s1 << "Sess1 erróneo: 500" << false;
        QTest::newRow("stalled connect")
            << stall("connect") << "Error [500]. " + kCommandFailure + "%1"
            << "Command %1 erróneo: 500" << true;

        // The fault endpoint takes requests up to 64 KiB, so these bodies stay just below.
        QByteArray nested =
            "{\"e\":\"0\",\"VL\":" + QByteArray(30000, '[') + QByteArray(30000, ']') + "}";
        // The brackets are balanced and the status is 200, so the depth alone has to cause the
        // parse error. The body is 60,000 brackets plus 15 other characters, below the 65,536 the
        // fault endpoint takes.
        QTest::newRow("30000 levels of nesting in the folder list")
            << QJsonDocument(QJsonObject{{"path", "/es/GQ2.ashx"},
                                         {"mode", "status"},
                                         {"status", 200},
                                         {"command", "folders"},
                                         {"body", QString::fromLatin1(nested)}})
                   .toJson(QJsonDocument::Compact)
            << "[C] " + kCommandFailure + "%1"
            << "ERROR Command. parse error" << true;
        QTest::newRow("60 KiB HTML page for 001b")
            << QJsonDocument(QJsonObject{{"path", "/es/GQ2.ashx"},
                                         {"mode", "nonjson"},
                                         {"command", "001b"},
                                         {"body", "<html>" + QString(60000, 'x') + "</html>"}})
                   .toJson(QJsonDocument::Compact)
            << "[C] " + kCommandFailure + "%1"
            << "ERROR Command. parse error" << true;
        // Beyond the limit of an answer (a folder list may be some tens of MiB): a failure, not
        // a memory that grows with whatever the service sends.
        QTest::newRow("48 MiB folder list")
            << QJsonDocument(QJsonObject{{"path", "/es/GQ2.ashx"},
                                         {"mode", "status"},
                                         {"status", 200},
                                         {"command", "folders"},
                                         {"body", QString(1024, 'f')},
                                         {"repeat", 48 * 1024}})
                   .toJson(QJsonDocument::Compact)
            << "Error [500]. " + kCommandFailure + "%1"
            << "Command %1 erróneo: 500" << true;
        // The text stops after the colon, behind a complete "e":"0". A cut answer must count as a
        // parse error and not as a success on the strength of the part that did arrive.
        QTest::newRow("object member without a value in 001b")
            << QJsonDocument(QJsonObject{{"path", "/es/GQ2.ashx"},
                                         {"mode", "status"},
                                         {"status", 200},
                                         {"command", "001b"},
                                         {"body", "{\"e\":\"0\",\"v\":"}})
                   .toJson(QJsonDocument::Compact)
            << "[C] " + kCommandFailure + "%1"
            << "ERROR Command. parse error" << true;
    }
    void failuresWhileConnecting() {
        QFETCH(QByteArray, fault);
        QFETCH(QString, message);
        QFETCH(QString, logLine);
        QFETCH(bool, sessionOpen);
        ServiceFixture fx;
        // Armed before link(), because the requests start in there and the first steps would
        // otherwise get past the fault.
        QVERIFY(fx.server.setFaultRaw(fault));
        const QString command = QJsonDocument::fromJson(fault).object().value("command").toString();
        QElapsedTimer clock;
        clock.start();
        link(fx);
        Heartbeat beat;  // from the moment the requests run on their own
        QVERIFY(QTest::qWaitFor([&] { return !fx.prompter.prompts().isEmpty(); }, 20000));
        QVERIFY(clock.elapsed() < kStallMs / 2);  // a stall is met by the wait limit
        // The wait goes on after the first prompt so that a later step, if the chain did not stop,
        // has time to add its own message. Only then does the count of one below mean anything.
        QVERIFY(fx.waitIdle());
        TTrvW* w = fx.w();
        const QString code = codeOf(w, command);
        // With an empty code the expected text would match a message that names no command at all.
        QVERIFY(!code.isEmpty());
        // Texts without a marker are left alone, since QString::arg() prints a warning when there
        // is no place for its argument.
        auto withCode = [&](const QString& text) {
            return text.contains("%1") ? text.arg(code) : text;
        };
        // A request that got no answer adds its cause, with the service's address.
        QCOMPARE(fx.messages().size(), 1);
        // This covers the stalled rows and the 48 MiB list: an answer cut off at the size limit is
        // reported like one that never came.
        const bool noAnswer = logLine.contains(QString::fromUtf8("erróneo: 500"));
        const QString address = QUrl(fx.server.baseUrl()).host() + ':' +
                                QString::number(QUrl(fx.server.baseUrl()).port());
        // When the service answered, the whole message must be equal, so an added cause would fail
        // the row. Without an answer only the start and the address are checked, as the wording of
        // the cause depends on how the transfer broke.
        QVERIFY2(noAnswer ? fx.messages()[0].startsWith(withCode(message) + "\r\nCausa: ") &&
                                fx.messages()[0].contains(address)
                          : fx.messages()[0] == withCode(message),
                 qPrintable(fx.messages()[0]));
        QVERIFY2(fx.log().contains(withCode(logLine)), qPrintable(fx.log()));
        QCOMPARE(trvwState(w).sessionOpen, sessionOpen);
        QVERIFY(!trvwState(w).accountReady);
        // isVisibleTo() asks whether the button would show if the window did, so the check also
        // holds while the window itself is not on screen.
        QCOMPARE(trvwUi(w).btnConnect->isVisibleTo(w), !sessionOpen);  // the reconnect view
        QVERIFY2(beat.maxGap() < kMaxGapMs, qPrintable(QString::number(beat.maxGap())));

        // Once the service behaves, the connect button (or a new start) gets through.
        fx.server.clearFaults();
        fx.prompter.clear();
        if (sessionOpen) {
            // The old window is destroyed before the new one is made, so w must not be used from
            // here on; the lines below ask the fixture again. The new window starts with its own
            // wait limit and needs the short one set once more.
            fx.windows.reset();
            fx.create();
            trvwState(fx.w()).workerWaitLimitMs = kWaitLimitMs;
        } else {
            w->btnConnectClick();
        }
        QVERIFY(fx.waitConnected(30000));
        QVERIFY(fx.messages().isEmpty());
    }

    // Broken transfers of an upload: the message, the retry question, and with Yes the same
    // file again, whole; the file behind it in the queue follows.
    void uploadFaults_data() {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("messageStart");
        // No answer: the file and the transport's cause, with the service's address.
        QTest::newRow("connection dropped after 1 MiB of the body")
            << QJsonObject{{"path", "/es/up4.ashx"}, {"mode", "drop"}, {"bytes", 1024 * 1024}}
            << QString::fromUtf8(
                   "ERROR 500: El archivo: grande.bin\r\nCausa: se cortó la conexión con "
                   "127.0.0.1:");
        QTest::newRow("connection dropped at once")
            << QJsonObject{{"path", "/es/up4.ashx"}, {"mode", "drop"}, {"bytes", 0}}
            << QString::fromUtf8(
                   "ERROR 500: El archivo: grande.bin\r\nCausa: se cortó la conexión con "
                   "127.0.0.1:");
        // The wait limit set in link() ends this request after 2 s, long before the service would
        // answer.
        QTest::newRow("stalled service")
            << QJsonObject{{"path", "/es/up4.ashx"}, {"mode", "stall"}, {"ms", kStallMs}}
            << QString::fromUtf8("ERROR 500: El archivo: grande.bin\r\nCausa: 127.0.0.1:");
        QTest::newRow("503 page") << QJsonObject{{"path", "/es/up4.ashx"},
                                                 {"mode", "status"},
                                                 {"status", 503},
                                                 {"body", "<p>busy</p>"}}
                                  << QString::fromUtf8(
                                         "ERROR 503: El archivo: grande.bin\r\nCausa: "
                                         "<p>busy</p>\r\n\r\nno ha podido ser subido a Velmora.");
        // Status 200 with a body that is not JSON counts as a refusal by the service: the message
        // has no number after "ERROR", and the page itself is quoted as the cause.
        QTest::newRow("60 KiB page with status 200")
            << QJsonObject{{"path", "/es/up4.ashx"},
                           {"mode", "nonjson"},
                           {"body", QString(60000, 'y')}}
            << QString::fromUtf8(
                   "ERROR. El archivo no ha podido ser subido a "
                   "Velmora.\r\nArchivo: grande.bin\r\nCausa: yyyy");
        // An upload's answer is a small object: a huge one is cut off and fails the upload.
        QTest::newRow("16 MiB page with status 200")
            << QJsonObject{{"path", "/es/up4.ashx"},
                           {"mode", "nonjson"},
                           {"body", QString(1024, 'z')},
                           {"repeat", 16 * 1024}}
            << QString::fromUtf8(
                   "ERROR 500: El archivo: grande.bin\r\nCausa: no se obtuvo respuesta de "
                   "127.0.0.1:");
        // Texts of the service below that limit reach the message box only in part.
        QTest::newRow("1 MiB refusal") << QJsonObject{{"path", "/es/up4.ashx"},
                                                      {"mode", "nonjson"},
                                                      {"body", QString(1023, 'y') + '\n'},
                                                      {"repeat", 1024}}
                                       << QString::fromUtf8(
                                              "ERROR. El archivo no ha podido ser subido a "
                                              "Velmora.\r\nArchivo: grande.bin\r\nCausa: yyyy");
        // The body is 3 + 1021 = 1024 characters, repeated 1024 times: 1 MiB. The message keeps
        // the service's status and shows only the beginning of the page.
        QTest::newRow("1 MiB 503 page")
            << QJsonObject{{"path", "/es/up4.ashx"},
                           {"mode", "status"},
                           {"status", 503},
                           {"body", "<p>" + QString(1021, 'b')},
                           {"repeat", 1024}}
            << QString::fromUtf8("ERROR 503: El archivo: grande.bin\r\nCausa: <p>bbbb");
    }
    void uploadFaults() {
        QFETCH(QJsonObject, fault);
        QFETCH(QString, messageStart);
        ServiceFixture fx;
        link(fx);
        QVERIFY(fx.waitConnected());
        fx.prompter.clear();
        // The first file has 3 MiB so that the row which drops the connection after 1 MiB breaks
        // it in the middle of the body. The second shows that the queue moves on.
        const QByteArray big = content(3 * 1024 * 1024, 'b'), small = content(5000, 's');
        const QStringList paths{writeFile(fx.home.filePath("grande.bin"), big),
                                writeFile(fx.home.filePath("chico.bin"), small)};
        // Armed after linking and not cleared later: the first try has to use the fault up, since
        // the retry must go through.
        QVERIFY(fx.server.setFault(fault));
        Heartbeat beat;
        // The answers are set before the drop because the prompts come up while the test waits.
        // They are used in order: Ok closes the error message, Yes answers the question about a
        // retry.
        fx.prompter.setNextAnswer(platform::Answer::Ok);
        fx.prompter.setNextAnswer(platform::Answer::Yes);  // try again
        fx.w()->FormDropFiles(paths);
        // Both files stay queued (and in the queue file) while the first one fails.
        QVERIFY(QTest::qWaitFor([&] { return !fx.prompter.prompts().isEmpty(); }, 30000));
        QVERIFY(fx.waitIdle(60000));
        // One message and one question. A retry that failed, or trouble with the second file,
        // would add more.
        QCOMPARE(fx.prompter.prompts().size(), 2);
        QVERIFY2(fx.messages()[0].startsWith(messageStart), qPrintable(fx.messages()[0].left(200)));
        // The bound matters for the rows with large pages: the 1 MiB ones would otherwise put over
        // a million characters into the box.
        QVERIFY2(fx.messages()[0].size() < 600,
                 qPrintable(QString::number(fx.messages()[0].size())));
        // The question names the file and the cause as well.
        QVERIFY2(
            fx.messages()[1].startsWith(QString::fromUtf8(
                "¿Desea volver a intentar subir el archivo? \r\nArchivo: grande.bin\r\nCausa: ")),
            qPrintable(fx.messages()[1]));
        QVERIFY(fx.log().contains("ERROR - Archivo no subido: grande.bin"));
        // The log line names the whole path.
        QVERIFY(fx.log().contains(" Subiendo archivo " + paths[0]));
        const QStringList files = fx.files();
        QCOMPARE(files.size(), 2);
        // The hash shows that the retry sent the file from its beginning: a continuation after the
        // broken part, or a copy with that part twice, would give another value.
        QCOMPARE(files[0].split('\t').value(3), ServiceFixture::sha256(big));
        QCOMPARE(files[1].split('\t').value(3), ServiceFixture::sha256(small));
        QVERIFY(fx.w()->queue().isEmpty());
        QVERIFY2(beat.maxGap() < kMaxGapMs, qPrintable(QString::number(beat.maxGap())));
    }

    // A keep-alive that fails during an upload shows its message; the upload goes on.
    void keepAliveFailsDuringUpload() {
        ServiceFixture fx;
        link(fx);
        QVERIFY(fx.waitConnected());
        fx.prompter.clear();
        // 1500 ms stays below the wait limit of 2000, so the upload is slow enough for a
        // keep-alive to fail meanwhile and still succeeds.
        QVERIFY(fx.server.setFault({{"path", "/es/up4.ashx"}, {"mode", "stall"}, {"ms", 1500}}));
        QVERIFY(fx.server.setFault(
            {{"path", "/es/GQ2.ashx"}, {"mode", "status"}, {"status", 503}, {"command", "ping"}}));
        const QByteArray data = content(20000, 'p');
        fx.w()->FormDropFiles({writeFile(fx.home.filePath("vivo.bin"), data)});
        // Waits until the upload is running and no command is, so the keep-alive called next is
        // the one command on its way and the message must be its own.
        QVERIFY(QTest::qWaitFor(
            [&] { return trvwWorkers(fx.w()).uploadWorker && !trvwWorkers(fx.w()).commandWorker; },
            20000));
        fx.w()->UploadPing();
        QVERIFY(QTest::qWaitFor([&] { return !fx.prompter.prompts().isEmpty(); }, 20000));
        // The whole list is compared, so a second message, for instance one about the upload,
        // fails the test.
        QCOMPARE(fx.messages(),
                 QStringList{"Error [503]. " + kCommandFailure + trvwState(fx.w()).codes.pingCode});
        QVERIFY(fx.waitIdle(30000));
        QCOMPARE(fx.files().size(), 1);
        QCOMPARE(fx.files()[0].split('\t').value(3), ServiceFixture::sha256(data));
        QCOMPARE(trvwUi(fx.w()).lblInfo->text(), QString("Archivado vivo.bin"));
    }

    // A command code with markup in the service's start answer: the box that names it shows
    // the markup as text (never a link one click would open).
    void markupInAServiceAnswerShowsAsText() {
        ServiceFixture fx;
        const QString markup =
            QString::fromUtf8("<a href=\"file:///tmp/evil.desktop\">Pulse aquí</a>");
        // Gives "c0" to "c48", with entry 1 then replaced by the markup. The window sends its next
        // command under that code, the command fails, and the message ends with the code: this is
        // how text from the service gets into the box.
        QJsonArray codes;
        for (int i = 0; i < 49; ++i) codes.append(QString("c%1").arg(i));
        codes[1] = markup;  // the folder-list command
        QVERIFY(fx.server.setFault(
            {{"path", "/es/GQ2.ashx"},
             {"mode", "status"},
             {"status", 200},
             {"command", "001b"},
             {"body", QString::fromUtf8(QJsonDocument(QJsonObject{{"e", "0"}, {"v", codes}})
                                            .toJson(QJsonDocument::Compact))}}));
        // Declared after the fixture, so it takes over the prompts before linking starts and is
        // destroyed first.
        BoxWatcher boxes;
        link(fx);
        QVERIFY(QTest::qWaitFor([&] { return !boxes.seen.isEmpty(); }, 20000));
        QVERIFY(fx.waitIdle());
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen[0].format, Qt::PlainText);
        QCOMPARE(boxes.seen[0].text, "[C] " + kCommandFailure + markup);
        QVERIFY(fx.browser.urls.isEmpty());
    }

    // An 8 MiB web-session address, refused: the box shows its beginning, the log a bounded
    // copy, and the window keeps answering.
    void hugeRefusedWebSessionAddress() {
        ServiceFixture fx;
        link(fx);
        QVERIFY(fx.waitConnected());
        // The answer is put together from the three parts, the middle one repeated: 1024 x 8192 =
        // 8,388,608 characters. The result is valid JSON with "e":"0", so it is the address that
        // gets refused and not the format.
        QVERIFY(fx.server.setFault({{"path", "/es/GQ2.ashx"},
                                    {"mode", "status"},
                                    {"status", 200},
                                    {"command", "websession"},
                                    {"before", "{\"e\":\"0\",\"url\":\"file:///tmp/"},
                                    {"body", QString(1024, 'x')},
                                    {"repeat", 8 * 1024},
                                    {"after", "\"}"}}));
        fx.prompter.clear();
        Heartbeat beat;
        fx.w()->btnSsnClick();
        QVERIFY(QTest::qWaitFor([&] { return !fx.prompter.prompts().isEmpty(); }, 30000));
        QVERIFY(fx.waitIdle());
        const QStringList messages = fx.messages();
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].startsWith(
                     QString::fromUtf8("La dirección recibida para la sesión web no es "
                                       "segura y no se ha abierto:\r\nfile:///tmp/xxxx")),
                 qPrintable(messages[0].left(200)));
        QVERIFY2(messages[0].size() < 600, qPrintable(QString::number(messages[0].size())));
        const QString log = fx.log();
        QVERIFY(log.contains(QString::fromUtf8("no se ha abierto: file:///tmp/xxxx")));
        // The bound is for the whole log, with the lines from linking included, so the refused
        // address can add only a small part of its 8 MiB.
        QVERIFY2(log.size() < 20000, qPrintable(QString::number(log.size())));
        QVERIFY(fx.browser.urls.isEmpty());
        QVERIFY2(beat.maxGap() < kMaxGapMs, qPrintable(QString::number(beat.maxGap())));
    }

    // Bytes that are not UTF-8 in a folder name: shown replaced, the connection completes.
    void invalidUtf8InTheFolderList() {
        ServiceFixture fx;
        // The bytes ff and fe never occur in UTF-8, c3 opens a two-byte character but 'l' cannot
        // continue it, and ed a0 80 encodes a surrogate, which UTF-8 forbids. Folder 7 has type 1,
        // folder 8 is an ordinary one.
        const QByteArray body =
            "{\"e\":\"0\",\"VL\":[{\"id\":\"7\",\"p\":\"0\",\"txt\":\"Ma\xff\xfe\xc3l\",\"t\":"
            "\"1\"},"
            "{\"id\":\"8\",\"p\":\"0\",\"txt\":\"\xed\xa0\x80x\",\"t\":\"0\"}],\"TS\":[],\"PI\":{}"
            "}";
        // Sent as base64 because a JSON string holds text and could not carry these bytes
        // unchanged.
        QVERIFY(fx.server.setFault({{"path", "/es/GQ2.ashx"},
                                    {"mode", "status"},
                                    {"status", 200},
                                    {"command", "folders"},
                                    {"body64", QString::fromLatin1(body.toBase64())}}));
        link(fx);
        QVERIFY(fx.waitConnected());
        QVERIFY(fx.messages().isEmpty());
        const QStringList captions = menuCaptions(trvwUi(fx.w()).popFolders);
        QCOMPARE(captions.size(), 2);
        QCOMPARE(captions[0], QString::fromUtf8("Bandeja de Entrada"));  // type 1: the inbox
        // Only the second caption can show the replacement: the inbox appears under its fixed
        // caption and not under the name the service sent.
        QVERIFY2(captions[1].contains(QChar::ReplacementCharacter), qPrintable(captions.join('|')));
        QCOMPARE(trvwState(fx.w()).lf, QString("7"));
    }

    // Cycles, self-parents and duplicate ids in both lists: every entry is met once, the loose
    // ones are logged, and the connection completes.
    void folderListWithCycles() {
        ServiceFixture fx;
        // Folders 2 and 3 are each other's parent and 4 is its own. Ids 5 and 6 come twice, the
        // second 5 below 6, which is itself below 5. The shared list has the same patterns: 21 and
        // 22 form a loop, and 20 returns below its own child 23.
        const QString body =
            R"({"e":"0","VL":[{"id":"1","p":"0","txt":"Inbox","t":"1"},)"
            R"({"id":"2","p":"3","txt":"A","t":"0"},{"id":"3","p":"2","txt":"B","t":"0"},)"
            R"({"id":"4","p":"4","txt":"Self","t":"0"},{"id":"5","p":"0","txt":"Top","t":"0"},)"
            R"({"id":"6","p":"5","txt":"Child","t":"0"},{"id":"5","p":"6","txt":"Top again","t":"0"},)"
            R"({"id":"6","p":"5","txt":"Child again","t":"0"}],)"
            R"("TS":[{"id":"20","p":"0","txt":"S"},{"id":"21","p":"22","txt":"X"},{"id":"22","p":"21","txt":"Y"},)"
            R"({"id":"23","p":"20","txt":"S1"},{"id":"20","p":"23","txt":"S loop"}],)"
            R"("PI":{"20":{"dw":"1"}}})";
        QVERIFY(fx.server.setFault({{"path", "/es/GQ2.ashx"},
                                    {"mode", "status"},
                                    {"status", 200},
                                    {"command", "folders"},
                                    {"body", body}}));
        link(fx);
        Heartbeat beat;
        QVERIFY(fx.waitConnected());
        QVERIFY(fx.messages().isEmpty());
        const QString log = fx.log();
        // The parents named here are in the list, but no chain leads from them to the root "0", so
        // they count as not found. A waits for 3 and 3 waits for A's id, 2, so neither is ever
        // placed.
        for (const char* line :
             {"Folder [A] parent not found: 3", "Folder [B] parent not found: 2",
              "Folder [Self] parent not found: 4", "SharedFolder [X] parent not found: 22"})
            QVERIFY2(log.contains(QString::fromUtf8(line)), qPrintable(log));
        // Walks the menus with a stack of its own, so depth costs no recursion. The two lists have
        // 8 + 5 = 13 entries; the limit of 30 leaves room for separators and for the entry a
        // folder has in its own submenu, but not for a loop being unrolled.
        int actions = 0;
        std::vector<QMenu*> menus{trvwUi(fx.w()).popFolders};
        while (!menus.empty()) {
            QMenu* m = menus.back();
            menus.pop_back();
            for (const QAction* a : openMenu(m)) {
                ++actions;
                if (a->menu()) menus.push_back(a->menu());
            }
        }
        QVERIFY2(actions < 30, qPrintable(QString::number(actions)));
        QVERIFY(beat.maxGap() < kMaxGapMs);
    }

    // The real service with 100,000 folders of long names: an answer of more than 10 MiB,
    // taken whole; the menu holds every folder and uploads go on.
    void hugeFolderList() {
        ServiceFixture fx;
        const QString name = QString(80, 'n');
        // Rows i = 1 to 99999 get the ids 1001 to 100999. The first 1000 are top folders; the
        // others hang below them: i = 1001 goes under 1002, i = 2000 under 1001. The join makes
        // one row per account, so the ids are unique only with a single account. The blank in "i %
        // 1000" matters: arg() would take "%1000" for a place marker.
        const QString sql =
            QString(
                "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 99999) "
                "INSERT INTO folders(id, account, parent, name, type) "
                "SELECT 1000 + i, a.id, CASE WHEN i <= 1000 THEN 0 ELSE 1000 + (i % 1000) + 1 END, "
                "'F' || i || '-%1', '0' FROM k, accounts a;")
                .arg(name);
        QProcess sqlite;
        sqlite.start("sqlite3", {fx.server.dataDir() + "/velmora.db", sql});
        QVERIFY(sqlite.waitForFinished(120000));
        QCOMPARE(sqlite.exitCode(), 0);
        QElapsedTimer clock;
        clock.start();
        link(fx);
        // link() has just set the short limit meant for faults. Building and sending a list of
        // this size may take longer than 2 s, so the normal limit is put back before the wait.
        trvwState(fx.w()).workerWaitLimitMs = service::defaultWaitLimitMs;
        QVERIFY(fx.waitConnected(180000));
        qInfo("100,000 folders: connected in %lld ms", clock.elapsed());
        QVERIFY(fx.messages().isEmpty());
        // The access log names the size of the folder-list answer.
        qint64 largest = 0;
        // Many commands share this path, so the largest size after a 200 is taken as that of the
        // folder list.
        const QRegularExpression line(R"(POST /es/GQ2\.ashx 200 (\d+))");
        for (auto it = line.globalMatch(QString::fromUtf8(fx.server.standardError()));
             it.hasNext();)
            largest = std::max(largest, it.next().captured(1).toLongLong());
        QVERIFY2(largest > 10 * 1024 * 1024, qPrintable(QString::number(largest)));
        // A folder with children appears as a submenu and again as an entry inside it. Titles with
        // a submenu are therefore only followed, and each folder is counted once, at its plain
        // entry: 1000 top folders and 98,999 below them make 99,999.
        int folders = 0;
        std::vector<QMenu*> menus{trvwUi(fx.w()).popFolders};
        while (!menus.empty()) {
            QMenu* m = menus.back();
            menus.pop_back();
            for (const QAction* a : openMenu(m)) {
                if (a->menu())
                    menus.push_back(a->menu());
                else if (a->text().startsWith('F'))
                    ++folders;
            }
        }
        QVERIFY2(folders >= 99999, qPrintable(QString::number(folders)));
        QCOMPARE(trvwState(fx.w()).selectedFolderItem->text(),
                 QString::fromUtf8("Bandeja de Entrada"));
        fx.w()->FormDropFiles({writeFile(fx.home.filePath("tras.bin"), "after")});
        QVERIFY(fx.waitIdle(60000));
        QCOMPARE(storedNames(fx), QStringList{"tras.bin"});
    }

    // A certificate for another host and an expired one are refused: no request reaches the
    // service, the linking fails with its message, and nothing is stored. The same set-up with
    // a sound certificate links.
    void foreignCertificates_data() {
        QTest::addColumn<QString>("subjectAltName");
        QTest::addColumn<QString>("days");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("sound") << "DNS:localhost,IP:127.0.0.1"
                               << "2" << true;
        // The same CA signs this certificate and it is in date, so the name is the only reason
        // left to refuse it.
        QTest::newRow("another host name") << "DNS:example.invalid"
                                           << "2" << false;
        QTest::newRow("expired") << "DNS:localhost,IP:127.0.0.1"
                                 << "-1" << false;  // ends before it starts
    }
    void foreignCertificates() {
        QFETCH(QString, subjectAltName);
        QFETCH(QString, days);
        QFETCH(bool, accepted);
        QTemporaryDir dir;
        const QString ca = dir.filePath("ca.pem"), caKey = dir.filePath("ca.key"),
                      key = dir.filePath("s.key"), csr = dir.filePath("s.csr"),
                      cert = dir.filePath("s.pem"), ext = dir.filePath("s.ext");
        // The names go into a file for the signing step, because "openssl x509 -req" does not by
        // default take over extensions from the request.
        writeFile(
            ext, ("subjectAltName=" + subjectAltName + "\nextendedKeyUsage=serverAuth\n").toUtf8());
        // "-nodes" leaves the keys without a passphrase; openssl would otherwise ask for one and
        // the call would hang until its timeout.
        const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        const QString cn = subjectAltName.section(',', 0, 0).mid(4);
        // The CA is valid for two days in every row. In the "expired" row only the service's own
        // certificate is out of date, which keeps the cause of the refusal clear.
        QVERIFY(runOpenssl(QStringList{"req", "-x509"} + ec +
                           QStringList{"-keyout", caKey, "-out", ca, "-days", "2", "-subj",
                                       "/CN=Hostile Test CA", "-addext",
                                       "basicConstraints=critical,CA:TRUE", "-addext",
                                       "keyUsage=critical,keyCertSign,cRLSign"}));
        QVERIFY(runOpenssl(QStringList{"req"} + ec +
                           QStringList{"-keyout", key, "-out", csr, "-subj", "/CN=" + cn}));
        QVERIFY(runOpenssl({"x509", "-req", "-in", csr, "-CA", ca, "-CAkey", caKey,
                            "-CAcreateserial", "-out", cert, "-days", days, "-extfile", ext}));

        tests::DevServer::Options options;
        options.tlsCert = cert;
        options.tlsKey = key;
        options.tlsCaFile = ca;
        ServiceFixture fx(options);
        // Over plain HTTP no certificate would be checked and the rows would show nothing.
        QVERIFY(fx.server.baseUrl().startsWith("https://127.0.0.1:"));
        // The same steps as link(), but with the window's normal wait limit, as no request is
        // stalled here.
        fx.writeConfig(fx.config());
        fx.create();
        fx.prompter.clear();
        fx.acceptPreferences(ServiceFixture::kEmail, ServiceFixture::kPassword, true);
        if (accepted) {
            QVERIFY(fx.waitConnected());
            // The environment belongs to the whole process, and the CA file disappears with dir.
            // The variable is removed once the requests are over, here and on the refusal path, so
            // that later rows and tests do not inherit it.
            qunsetenv("CURL_CA_BUNDLE");
            QVERIFY(fx.messages().isEmpty());
            return;
        }
        QVERIFY(QTest::qWaitFor([&] { return !fx.prompter.prompts().isEmpty(); }, 20000));
        QVERIFY(fx.waitIdle());
        qunsetenv("CURL_CA_BUNDLE");
        QCOMPARE(fx.messages().size(), 1);
        // There is no "[S1]" in front: the registration, which comes before that step, already
        // fails. The cause must name the secure connection, so a service that merely is not
        // running does not pass as a refused certificate.
        QVERIFY2(
            fx.messages()[0].startsWith(
                kConnectFailure +
                QString::fromUtf8("\r\nCausa: no se pudo establecer una conexión segura con ")),
            qPrintable(fx.messages()[0]));
        QVERIFY2(fx.log().contains(QString::fromUtf8("Reg erróneo: 500")), qPrintable(fx.log()));
        QVERIFY(fx.log().contains("ERROR register credentials. parse error"));
        QVERIFY(!trvwState(fx.w()).sessionOpen);
        // The line breaks on both sides make this match a whole line, not the end of a longer key
        // or the start of a longer value.
        QVERIFY(fx.readConfig().contains("\r\nt=0\r\n"));
        // Gives a late request time to reach the service's log, so that its absence in the next
        // check means something.
        QTest::qWait(200);
        QVERIFY2(!fx.server.standardError().contains("/es/GQ2.ashx"),
                 fx.server.standardError().constData());
    }
};

// Provides the main function with a QApplication, which the widgets need. As the test class is
// declared in a .cpp file, moc's output for it has to be included after this line.
QTEST_MAIN(TestHostile)
#include "test_hostile.moc"
