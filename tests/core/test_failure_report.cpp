// What a failed request is reported as: the service's address, an opening that got no answer
// against one the service refused, when a command failure gets a box and when a command may
// still go out.
#include <QtTest>

#include "trelvan/core/failure_report.h"
#include "trelvan/core/status_view.h"

using service::NoAnswerCause;

// The tests pass plain values to free functions and compare the results, so neither a network nor
// a window is involved. Enum values travel through the tables as int and are cast back before the
// call.
class TestFailureReport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void address_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("address");
        // A port in the URL is kept as given, and the path is dropped.
        QTest::newRow("port given") << "http://127.0.0.1:42379/es/GQ2.ashx"
                                    << "127.0.0.1:42379";
        // Without a port the scheme supplies it: 443 for https, 80 for http. The result therefore
        // names a port even when the URL does not.
        QTest::newRow("https default") << "https://app.velmora.es/es/up4.ashx"
                                       << "app.velmora.es:443";
        QTest::newRow("http default") << "http://localhost/es/"
                                      << "localhost:80";
        // The brackets stay, because without them the colon before 8080 could not be told from
        // those inside the IPv6 address.
        QTest::newRow("IPv6") << "http://[::1]:8080/es/"
                              << "[::1]:8080";
        // Text without a host gives an empty string, not a lone colon or a default port.
        QTest::newRow("no host") << "not an address"
                                 << "";
    }
    void address() {
        QFETCH(QString, url);
        QFETCH(QString, address);
        QCOMPARE(trelvan::serviceAddress(url), address);
    }

    // No answer: the cause line, the light and tray say the service is out of reach, the
    // account is not blamed. A refusal keeps the account texts and its attention look.
    void opening_data() {
        QTest::addColumn<int>("transport");
        QTest::addColumn<bool>("noAnswer");
        // None means that an answer did arrive, so the failure is the service's refusal and
        // concerns the account.
        QTest::newRow("refused by the service") << int(NoAnswerCause::None) << false;
        // The causes are listed by hand, so a new one is tested only once it is added here. The
        // number in the row name keeps the names distinct.
        for (auto cause : {NoAnswerCause::Refused, NoAnswerCause::Unreachable,
                           NoAnswerCause::NameNotFound, NoAnswerCause::TimedOut, NoAnswerCause::Tls,
                           NoAnswerCause::Cut, NoAnswerCause::Other})
            QTest::addRow("no answer %d", int(cause)) << int(cause) << true;
    }
    void opening() {
        QFETCH(int, transport);
        QFETCH(bool, noAnswer);
        const auto report = trelvan::openingFailureReport(NoAnswerCause(transport));
        QCOMPARE(report.causeLine, noAnswer);
        QCOMPARE(report.unreachable, noAnswer);
        // The account is marked exactly when the service was reached; the two flags of the report
        // are opposites in every row.
        QCOMPARE(report.accountAttention, !noAnswer);
        // The reconnect view's light: "Sin conexión con Velmora" only for no answer.
        const auto view = report.unreachable ? trelvan::StatusView::Unreachable
                                             : trelvan::StatusView::Wait4Reconnect;
        // Carries the report one stage further, from the chosen view to its texts, so that both
        // functions are checked to agree.
        const trelvan::StatusLook look = trelvan::statusLook(view);
        QCOMPARE(look.lightHint == trelvan::StatusText::Unreachable, noAnswer);
        // The connect button and the error footer are the same for both kinds of failure; only the
        // light's text tells them apart.
        QVERIFY(look.connectButton);
        QCOMPARE(int(look.footer), int(trelvan::StatusText::ConnectError));
    }

    void commandFailure_data() {
        QTest::addColumn<bool>("boxOpen");
        QTest::addColumn<bool>("sessionEnded");
        QTest::addColumn<bool>("keepAliveShown");
        QTest::addColumn<int>("report");
        using R = trelvan::CommandFailureReport;
        // A box needs all three conditions to be false. The next three rows set one flag each,
        // showing that any single one is enough to leave the failure to the log.
        QTest::newRow("first failure") << false << false << false << int(R::Box);
        QTest::newRow("a box is up") << true << false << false << int(R::LogOnly);
        QTest::newRow("command of an ended session") << false << true << false << int(R::LogOnly);
        // The keep-alive repeats, so without this rule one long outage would bring up a new box at
        // each attempt.
        QTest::newRow("keep-alive again in the same outage")
            << false << false << true << int(R::LogOnly);
        QTest::newRow("all") << true << true << true << int(R::LogOnly);
    }
    void commandFailure() {
        QFETCH(bool, boxOpen);
        QFETCH(bool, sessionEnded);
        QFETCH(bool, keepAliveShown);
        QFETCH(int, report);
        QCOMPARE(int(trelvan::commandFailureReport(boxOpen, sessionEnded, keepAliveShown)), report);
    }

    void commandSend_data() {
        QTest::addColumn<bool>("sessionOpen");
        QTest::addColumn<int>("madeIn");
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("slotTaken");
        QTest::addColumn<bool>("sent");
        // A command goes out only if the session is open, the number it was made in equals the
        // current one, and the slot is free.
        QTest::newRow("same session") << true << 3 << 3 << false << true;
        // The numbers still match after a close, so comparing them is not enough and the open flag
        // has to be checked too.
        QTest::newRow("session closed meanwhile") << false << 3 << 3 << false << false;
        QTest::newRow("a new opening started meanwhile") << false << 3 << 4 << true << false;
        // An open session and a free slot do not suffice: a command made in session 3 must not go
        // out in session 4.
        QTest::newRow("a newer session is open") << true << 3 << 4 << false << false;
        // The slot is checked on its own, since another command can take it while the session
        // stays the same.
        QTest::newRow("slot taken meanwhile") << true << 3 << 3 << true << false;
    }
    void commandSend() {
        QFETCH(bool, sessionOpen);
        QFETCH(int, madeIn);
        QFETCH(int, current);
        QFETCH(bool, slotTaken);
        QFETCH(bool, sent);
        // Every result other than Send counts as not sent, so the rows do not tell the reasons for
        // holding a command back apart.
        QCOMPARE(trelvan::commandSend(sessionOpen, quint64(madeIn), quint64(current), slotTaken) ==
                     trelvan::CommandSend::Send,
                 sent);
    }

    // The tray: a failure shows at once, over the upload that failed; the retry's upload shows
    // as uploading again; an earlier failure or refused account shows when nothing runs.
    void tray_data() {
        QTest::addColumn<bool>("failing");
        QTest::addColumn<bool>("uploading");
        QTest::addColumn<int>("attention");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("unreachable");
        QTest::addColumn<int>("look");
        QTest::addColumn<int>("hint");
        using L = trelvan::TrayLook;
        using H = trelvan::TrayHint;
        using A = trelvan::Attention;
        // All inputs but the failing flag speak for the uploading look, and attention is still
        // None, so the failing flag alone must win over the running upload.
        QTest::newRow("upload fails, box up") << true << true << int(A::None) << true << false
                                              << int(L::Attention) << int(H::FileNotSent);
        // The earlier failure is still remembered in Attention::Upload, but a running upload
        // outranks it once the failing flag is off.
        QTest::newRow("retry running") << false << true << int(A::Upload) << true << false
                                       << int(L::Uploading) << int(H::UploadDetail);
        QTest::newRow("failed earlier, idle") << false << false << int(A::Upload) << true << false
                                              << int(L::Attention) << int(H::FileNotSent);
        QTest::newRow("account refused") << false << false << int(A::Link) << false << false
                                         << int(L::Attention) << int(H::AccountRefused);
        QTest::newRow("service out of reach") << false << false << int(A::None) << false << true
                                              << int(L::Offline) << int(H::Unreachable);
        // Being out of reach outranks a remembered upload failure, so the hint names the present
        // trouble and not the older one.
        QTest::newRow("failed earlier, then out of reach")
            << false << false << int(A::Upload) << false << true << int(L::Offline)
            << int(H::Unreachable);
        // An unsaved queue is ranked higher than an upload failure: it keeps the attention look
        // even while the service is out of reach.
        QTest::newRow("queue not saved, out of reach")
            << false << false << int(A::Queue) << false << true << int(L::Attention)
            << int(H::QueueNotSaved);
        // A running upload still covers the unsaved queue. Together with the rows above, the order
        // is failing, uploading, queue, out of reach, then an earlier upload failure.
        QTest::newRow("queue not saved, uploading")
            << false << true << int(A::Queue) << true << false << int(L::Uploading)
            << int(H::UploadDetail);
        QTest::newRow("connected") << false << false << int(A::None) << true << false
                                   << int(L::Connected) << int(H::Connected);
        // The look is the same as when the service is out of reach; only the hint differs, because
        // here no failed attempt is known.
        QTest::newRow("offline") << false << false << int(A::None) << false << false
                                 << int(L::Offline) << int(H::NoConnection);
    }
    void tray() {
        QFETCH(bool, failing);
        QFETCH(bool, uploading);
        QFETCH(int, attention);
        QFETCH(bool, connected);
        QFETCH(bool, unreachable);
        QFETCH(int, look);
        QFETCH(int, hint);
        trelvan::TrayInputs in;
        in.uploadFailing = failing;
        in.uploading = uploading;
        in.attention = trelvan::Attention(attention);
        in.connected = connected;
        in.unreachable = unreachable;
        // Set for every row, so the table describes the tray of a program that has an account.
        in.hasAccount = true;
        const trelvan::TrayState state = trelvan::trayState(in);
        QCOMPARE(int(state.look), look);
        QCOMPARE(int(state.hint), hint);
    }
};

// The tray is tested as a computed state and not as an icon, so no graphical application is
// needed.
QTEST_GUILESS_MAIN(TestFailureReport)
#include "test_failure_report.moc"
