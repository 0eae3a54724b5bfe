/*
 * Checks three functions of the prefs namespace with plain values and no window: joining a service
 * address, choosing the unlink marker, and turning the dialog's outcome into the main window's
 * next steps. For the table-driven tests a _data slot fills the rows, and Qt Test then runs the
 * slot of the same name once per row, where QFETCH reads the columns by name. The tests share no
 * state, so their order does not matter.
 */
#include <QTest>

#include "trelvan/config/preferences_actions.h"

using prefs::Connect;

// addColumn<Connect> and QFETCH need this metatype. The macro must stand at global scope, outside
// any namespace.
Q_DECLARE_METATYPE(prefs::Connect)

class TestPrefsActions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void serviceAddress_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("url");  // empty: nothing is opened
        QTest::newRow("sign-up on the application host") << "https://app.velmora.es/es/"
                                                         << "signup.aspx"
                                                         << "https://app.velmora.es/es/signup.aspx";
        QTest::newRow("tools on the web host") << "https://www.velmora.es"
                                               << "/es_tools.html"
                                               << "https://www.velmora.es/es_tools.html";
        QTest::newRow("local service with a port")
            << "http://127.0.0.1:8080"
            << "/plugins/es/trelvan/helpdetail.html"
            << "http://127.0.0.1:8080/plugins/es/trelvan/helpdetail.html";
        QTest::newRow("no base") << ""
                                 << "/es_tools.html"
                                 << "";
        QTest::newRow("other scheme") << "file:///etc"
                                      << "/passwd"
                                      << "";
        // "httpx" begins with "http", so a check of the first letters alone would let this address
        // through.
        QTest::newRow("scheme lookalike") << "httpx://www.velmora.es"
                                          << "/x"
                                          << "";
        QTest::newRow("no host") << "https://"
                                 << "/es_tools.html"
                                 << "";
    }
    void serviceAddress() {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QString, url);
        const QUrl u = prefs::serviceAddress(base, path);
        // An invalid address becomes an empty string here, which is how the rows write "nothing is
        // opened".
        QCOMPARE(u.isValid() ? u.toString() : QString(), url);
    }

    void unlinkMarker() {
        QCOMPARE(prefs::unlinkMarker(true, "ANA-PC"), QString("ANA-PC"));
        QCOMPARE(prefs::unlinkMarker(false, "ANA-PC"), QString("*"));
    }

    // What the main window does when the dialog closes.
    void closeActions_data() {
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("linked");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<bool>("savePass");
        QTest::addColumn<bool>("sessionOpen");
        // The columns up to sessionOpen are inputs, those from here on are expected results.
        // Values in a row are matched to columns by position, so both must keep the same order.
        QTest::addColumn<bool>("save");
        QTest::addColumn<bool>("clearDeviceId");
        QTest::addColumn<Connect>("connect");
        // Cancel stores nothing; the linked state still goes back to the main window.
        QTest::newRow("cancel after unlinking")
            << false << false << "a@b.es"
            << "" << true << true << false << false << Connect::Nothing;
        QTest::newRow("cancel while linked")
            << false << true << "a@b.es"
            << "" << true << true << false << false << Connect::Nothing;
        QTest::newRow("linked with a session: nothing to do")
            << true << true << "a@b.es"
            << "" << true << true << true << false << Connect::Nothing;
        QTest::newRow("linked without a session, no password")
            << true << true << "a@b.es"
            << "" << true << false << true << false << Connect::NoAccount;
        QTest::newRow("unlinked, password typed again: register")
            << true << false << "a@b.es"
            << "pw" << true << true << true << true << Connect::Register;
        QTest::newRow("unlinked, no password: no account")
            << true << false << "a@b.es"
            << "" << true << true << true << true << Connect::NoAccount;
        // The missing e-mail outweighs the typed password: the result is neither Register nor
        // Login.
        QTest::newRow("empty e-mail: no account")
            << true << false << ""
            << "pw" << true << false << true << true << Connect::NoAccount;
        // Unlike the register row, savePass and sessionOpen are both false here.
        QTest::newRow("not linking: plain login")
            << true << false << "a@b.es"
            << "pw" << false << false << true << true << Connect::Login;
    }
    void closeActions() {
        QFETCH(bool, accepted);
        QFETCH(bool, linked);
        QFETCH(QString, user);
        QFETCH(QString, pass);
        QFETCH(bool, savePass);
        QFETCH(bool, sessionOpen);
        QFETCH(bool, save);
        QFETCH(bool, clearDeviceId);
        QFETCH(Connect, connect);
        // The outcome is filled by position; accepted and linked are both bool, so swapping them
        // would still compile.
        const prefs::CloseActions a =
            prefs::closeActions({accepted, linked, user, pass, savePass}, sessionOpen);
        // deviceLinked has no column of its own, because it must equal the linked input in every
        // row, cancelled ones included.
        QCOMPARE(a.deviceLinked, linked);
        QCOMPARE(a.savePrefs, save);
        QCOMPARE(a.clearDeviceId, clearDeviceId);
        QCOMPARE(a.connect, connect);
    }
};

QTEST_GUILESS_MAIN(TestPrefsActions)
#include "test_prefs_actions.moc"
