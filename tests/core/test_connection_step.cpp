// The connection's next step after each answer: openings, the command chain, failures and
// hostile answers, with the state that changes the step.
#include <QtTest>

#include "trelvan/core/connection_step.h"

using namespace trelvan;

// The table columns hold their values as QVariant, which needs these enums to be known to Qt's
// meta-type system.
Q_DECLARE_METATYPE(trelvan::ConnectionRequest)
Q_DECLARE_METATYPE(trelvan::ConnectionStep)

class TestConnectionStep : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives the request that was just answered, its HTTP status and body, two flags of
    // the state, and the step that must follow. The command column matters only for Command rows;
    // openings leave it empty.
    void step_data() {
        QTest::addColumn<ConnectionRequest>("request");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("uploadReauth");
        QTest::addColumn<bool>("webSession");
        QTest::addColumn<ConnectionStep>("step");
        using R = ConnectionRequest;
        using S = ConnectionStep;
        // An answer is accepted when the status is 200 and "e" is zero; both are needed, as the
        // rows with status 500 and 201 show. The trailing line break must not upset the parser.
        const QByteArray ok = "{\"e\":\"0\",\"v\":\"42\"}\r\n";
        // A refusal comes with status 200 as well, so it can be recognised only from the body.
        const QByteArray refused = "{\"e\":\"1\",\"m\":\"no\"}\r\n";
        // A page that is not JSON stands for something other than the service answering; it counts
        // as a refusal even with status 200.
        const QByteArray html = "<html>Mantenimiento</html>\r\n";

        // Openings: accepted, refused, failed, hostile; the same for every state.
        QTest::newRow("register accepted")
            << R::Register << "" << 200 << ok << false << false << S::OpenSession1;
        QTest::newRow("register accepted, upload waiting")
            << R::Register << "" << 200 << ok << true << true << S::OpenSession1;
        QTest::newRow("register refused")
            << R::Register << "" << 200 << refused << false << false << S::OpeningRefused;
        QTest::newRow("register, HTML page")
            << R::Register << "" << 200 << html << false << false << S::OpeningRefused;
        QTest::newRow("step 1 accepted")
            << R::Session1 << "" << 200 << ok << false << false << S::OpenSession2;
        QTest::newRow("step 1 accepted, upload waiting")
            << R::Session1 << "" << 200 << ok << true << false << S::OpenSession2;
        // The body alone would be accepted, so this row fails if the status is left out of the
        // decision.
        QTest::newRow("step 1, e 0 with status 500")
            << R::Session1 << "" << 500 << ok << false << false << S::OpeningRefused;
        QTest::newRow("step 1, no answer")
            << R::Session1 << "" << 500 << QByteArray() << false << false << S::OpeningRefused;
        QTest::newRow("step 2 accepted")
            << R::Session2 << "" << 200 << ok << false << false << S::SendStartDevice;
        // The web application flag changes nothing yet; it is looked at when the start command is
        // answered, in the 001a and 001b rows.
        QTest::newRow("step 2 accepted, web application asked")
            << R::Session2 << "" << 200 << ok << false << true << S::SendStartDevice;
        // A waiting upload adds a step here without replacing the start command. After a login the
        // same flag leads to ResumeUpload, with no start command in the step.
        QTest::newRow("step 2 accepted, upload waiting")
            << R::Session2 << "" << 200 << ok << true << false << S::ResumeUploadThenStartDevice;
        QTest::newRow("step 2 refused, upload waiting")
            << R::Session2 << "" << 200 << refused << true << false << S::OpeningRefused;
        QTest::newRow("step 2, status 201")
            << R::Session2 << "" << 201 << ok << false << false << S::OpeningRefused;
        QTest::newRow("login accepted")
            << R::Login << "" << 200 << ok << false << false << S::SendStartLogin;
        QTest::newRow("login accepted, upload waiting")
            << R::Login << "" << 200 << ok << true << true << S::ResumeUpload;
        // "e" may arrive as the number 0 or as the string "0"; both mean accepted.
        QTest::newRow("login, e as number 0") << R::Login << "" << 200 << QByteArray("{\"e\":0}")
                                              << false << false << S::SendStartLogin;
        // The field can be read from the text, but without the closing brace the document is
        // invalid and must not count as accepted.
        QTest::newRow("login, truncated") << R::Login << "" << 200 << QByteArray("{\"e\":\"0\"")
                                          << false << false << S::OpeningRefused;
        // The object has to be the top level of the answer; the same object wrapped in an array is
        // refused.
        QTest::newRow("login, array") << R::Login << "" << 200 << QByteArray("[{\"e\":\"0\"}]")
                                      << false << false << S::OpeningRefused;

        // The command chain: start → folder list → connect; the web application instead of the
        // list.
        QTest::newRow("001a") << R::Command << "001a" << 200 << ok << false << false
                              << S::SendFolderList;
        QTest::newRow("001b") << R::Command << "001b" << 200 << ok << true << false
                              << S::SendFolderList;
        QTest::newRow("001b, web application asked")
            << R::Command << "001b" << 200 << ok << false << true << S::SendWebSession;
        QTest::newRow("001a, web application asked")
            << R::Command << "001a" << 200 << ok << true << true << S::SendWebSession;
        // Start codes are compared with regard to case, and a code that matches nothing ends the
        // chain with Done instead of an error.
        QTest::newRow("start code in capitals is unknown")
            << R::Command << "001A" << 200 << ok << false << false << S::Done;
        // The web application flag is set here and has no effect: it replaces the folder list
        // after a start answer, not the connect that follows the list.
        QTest::newRow("folder list")
            << R::Command << "F1" << 200 << ok << false << true << S::SendConnect;
        QTest::newRow("connect") << R::Command << "C1" << 200 << ok << false << false
                                 << S::ConnectionReady;
        QTest::newRow("web session")
            << R::Command << "W1" << 200 << ok << false << false << S::OpenWebAddress;
        QTest::newRow("ping") << R::Command << "P1" << 200 << ok << false << false << S::Done;
        QTest::newRow("unknown code")
            << R::Command << "X9" << 200 << ok << false << false << S::Done;
        // Equal codes: the earlier in the comparison order wins (connect before ping).
        QTest::newRow("connect code equal to ping code")
            << R::Command << "CP" << 200 << ok << false << false << S::ConnectionReady;
        // Failures: a failed request and a refusal are told apart; neither goes on.
        QTest::newRow("folder list, 503")
            << R::Command << "F1" << 503 << ok << false << false << S::CommandFailed;
        // A request without an answer is given as status 500 with an empty body. The requested web
        // application does not rescue it, since the failure is decided before the chain goes on.
        QTest::newRow("001b, no answer")
            << R::Command << "001b" << 500 << QByteArray() << false << true << S::CommandFailed;
        // Status 200 with a non-zero "e" is a refusal, while the 503 row above is a failure
        // although its body says "e" is 0. The status is therefore judged before the body.
        QTest::newRow("folder list refused")
            << R::Command << "F1" << 200 << QByteArray("{\"e\":\"5\",\"m\":\"x\"}") << false
            << false << S::CommandRefused;
        QTest::newRow("ping, HTML page")
            << R::Command << "P1" << 200 << html << false << false << S::CommandRefused;
        // 4 MiB of opening braces never forms a complete object, and nests far deeper than a real
        // answer. It must end as an ordinary refusal, like the small HTML page.
        QTest::newRow("connect, huge page")
            << R::Command << "C1" << 200 << QByteArray(4 * 1024 * 1024, '{') << false << false
            << S::CommandRefused;
    }
    void step() {
        QFETCH(ConnectionRequest, request);
        QFETCH(QString, command);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, uploadReauth);
        QFETCH(bool, webSession);
        QFETCH(ConnectionStep, step);
        ConnectionState state;
        state.uploadReauth = uploadReauth;
        state.webSessionRequested = webSession;
        // The order in this list is folder list, connect, ping, web session. Swapping two entries
        // would still compile but make the F1, C1, P1 and W1 rows expect the wrong steps.
        state.codes = {"F1", "C1", "P1", "W1"};
        // Only this row gives two commands the same code, so its result depends purely on which
        // comparison comes first.
        if (command == "CP") state.codes.connectCode = state.codes.pingCode = "CP";
        // The steps are compared as int so that a failure prints both numbers.
        QCOMPARE(
            int(nextConnectionStep(state, request, status, ServiceAnswer::parse(body), command)),
            int(step));
    }

    // Before any start answer every code is empty: an empty code is taken for the folder list,
    // as the dispatcher compares it first.
    void emptyCodes() {
        const ConnectionState state;
        // The empty command equals the empty folder list code, so the step is the one that follows
        // a folder list: SendConnect.
        QCOMPARE(int(nextConnectionStep(state, ConnectionRequest::Command, 200,
                                        ServiceAnswer::parse("{\"e\":\"0\"}"), u"")),
                 int(ConnectionStep::SendConnect));
        // P1 is the ping code in the table above, but here no codes have been received, so it
        // reaches Done as an unknown command.
        QCOMPARE(int(nextConnectionStep(state, ConnectionRequest::Command, 200,
                                        ServiceAnswer::parse("{\"e\":\"0\"}"), u"P1")),
                 int(ConnectionStep::Done));
    }
};

// The decision is a plain function of its arguments, so a core application is enough and the test
// runs without a display.
QTEST_GUILESS_MAIN(TestConnectionStep)
#include "test_connection_step.moc"
