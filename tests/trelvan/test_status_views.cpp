// The status views as the user sees the window: for each view, every control it sets, and the
// ones it leaves as the previous view had them. No service: the views are called directly.
#include <QLabel>
#include <QMovie>

#include "trelvan/controls/trv_progress.h"
#include "trelvan/controls/vl_btn.h"
#include "trelvan/controls/vl_pan.h"
#include "trelvan_fixture.h"

namespace {
const QString kKept = "kept";  // the footer text and light hint the previous view left
}

// Each table row runs against a window of its own: it is first put into the upload view with
// marked texts, then switched by one direct call to the view under test. A control left alone
// keeps its mark, so the comparisons can tell "set" from "untouched".
class TestStatusViews : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A row streams its values in the order the columns are added here, so a new column needs a
    // value at the same position in all the rows. view() fetches them by name.
    void view_data() {
        QTest::addColumn<QString>("view");
        QTest::addColumn<bool>("accountReady");
        // Expected: the welcome pictures, drop target, light lit / shown / hint, activity,
        // connect button, preferences, open enabled, options, footer, cancel, connected flag.
        QTest::addColumn<bool>("welcome");
        QTest::addColumn<bool>("dropTarget");
        QTest::addColumn<bool>("lightLit");
        QTest::addColumn<bool>("lightShown");
        QTest::addColumn<QString>("lightHint");
        QTest::addColumn<bool>("activity");
        QTest::addColumn<bool>("connect");
        QTest::addColumn<bool>("prefs");
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("options");
        QTest::addColumn<QString>("footer");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("connected");
        // clang-format off
        QTest::newRow("connecting") << "connecting" << true
            << false << false << false << true << kKept << true << false << false << false << false
            << "Conectando con Velmora..." << false << false;
        QTest::newRow("connected, account ready") << "connected" << true
            << false << true << true << true << "Conectado a Velmora" << false << false << true << true << true
            << kKept << false << true;
        // Differs from the row above only in accountReady, and only the options expectation
        // changes: both buttons, shown just before the call, must be hidden again.
        QTest::newRow("connected, no account yet") << "connected" << false
            << false << true << true << true << "Conectado a Velmora" << false << false << true << true << false
            << kKept << false << true;
        QTest::newRow("wait4reconnect") << "wait4reconnect" << true
            << false << false << false << true << "Sin Conexión..." << false << true << true << false << false
            << "Error al conectar... Reintentelo." << false << false;
        // The start state is this same view, so what this row proves comes from the marks: the
        // shown options must be hidden and the footer emptied, while the light's hint stays.
        QTest::newRow("uploading") << "uploading" << true
            << false << true << true << false << kKept << true << false << false << false << false
            << "" << true << true;
        QTest::newRow("usercanceled") << "usercanceled" << true
            << false << true << true << true << "Conectado a Velmora" << false << false << true << true << true
            << "Operación cancelada" << false << true;
        QTest::newRow("noaccount") << "noaccount" << true
            << true << false << false << true << "Sin Conexión..." << false << false << true << false << false
            << "" << false << false;
        // clang-format on
    }
    void view() {
        QFETCH(QString, view);
        QFETCH(bool, accountReady);
        TrelvanFixture fx;
        fx.writeConfig("[config]\r\nv=0\r\n");  // no update check
        TTrvW* w = fx.create();
        trvwState(w).lf = "77";
        trvwState(w).fsel = "78";
        // Start from the opposite of most views: the upload view, with marked texts.
        trvwState(w).accountReady = true;
        // This has to run before the marks are placed: it empties the footer and hides the options
        // buttons, so marks set earlier would be lost.
        w->_status_uploading();
        trvwUi(w).btnOpcs->show();
        trvwUi(w).btnSsn->show();
        w->_setLblInfo(kKept);
        trvwUi(w).lightConn->setToolTip(kKept);
        trvwUi(w).TrvProgress1->setIdle(false);
        // The row's value goes in only now, so the view under test is the one that meets it.
        trvwState(w).accountReady = accountReady;

        // A misspelt name in the table ends in QFAIL; otherwise the row would be compared with the
        // untouched start state.
        if (view == "connecting")
            w->_status_connecting();
        else if (view == "connected")
            w->_status_connected();
        else if (view == "wait4reconnect")
            w->_status_wait4reconnect();
        else if (view == "uploading")
            w->_status_uploading();
        else if (view == "usercanceled")
            w->_status_usercanceled();
        else if (view == "noaccount")
            w->_status_noaccount();
        else
            QFAIL("unknown view");

        QFETCH(bool, welcome);
        // isVisibleTo(w) tells whether the control would show if the window did, so the result
        // doesn't depend on the window being on screen.
        QCOMPARE(trvwUi(w).noAcc->isVisibleTo(w), welcome);
        QCOMPARE(trvwUi(w).lblBienvenido->isVisibleTo(w), welcome);
        QCOMPARE(trvwUi(w).lblConfigurar->isVisibleTo(w), welcome);
        QFETCH(bool, dropTarget);
        QCOMPARE(trvwUi(w).TrvProgress1->isVisibleTo(w), dropTarget);
        // Only the connected views put the drop target back to its idle look.
        QCOMPARE(trvwUi(w).TrvProgress1->isIdle(), w->connected() && view != "uploading");
        QFETCH(bool, lightLit);
        QFETCH(bool, lightShown);
        QFETCH(QString, lightHint);
        // Lit and shown are independent: the upload view expects a light that is lit but hidden.
        QCOMPARE(trvwUi(w).lightConn->isActive(), lightLit);
        QCOMPARE(trvwUi(w).lightConn->isVisibleTo(w), lightShown);
        QCOMPARE(trvwUi(w).lightConn->toolTip(), lightHint);
        QFETCH(bool, activity);
        QCOMPARE(trvwUi(w).GifAnim1->isVisibleTo(w), activity);
        // Hiding the animation isn't enough: its movie must have stopped running too.
        QCOMPARE(trvwUi(w).gifMovie->state() == QMovie::Running, activity);
        QFETCH(bool, connect);
        QCOMPARE(trvwUi(w).btnConnect->isVisibleTo(w), connect);
        QCOMPARE(trvwUi(w).lblConnect->isVisibleTo(w), connect);
        QFETCH(bool, prefs);
        QCOMPARE(trvwUi(w).btnPrefs->isVisibleTo(w), prefs);
        QFETCH(bool, open);
        QCOMPARE(trvwUi(w).btnOpen->isEnabled(), open);
        QFETCH(bool, options);
        QCOMPARE(trvwUi(w).btnOpcs->isVisibleTo(w), options);
        QCOMPARE(trvwUi(w).btnSsn->isVisibleTo(w), options);
        QFETCH(QString, footer);
        QCOMPARE(trvwUi(w).lblInfo->text(), footer);
        // An empty footer must also be hidden, as in the uploading and noaccount rows.
        QCOMPARE(trvwUi(w).lblInfo->isVisibleTo(w), !footer.isEmpty());
        QFETCH(bool, cancel);
        QCOMPARE(trvwUi(w).btnCancel->isVisibleTo(w), cancel);
        QFETCH(bool, connected);
        QCOMPARE(w->connected(), connected);
        // Only the no-account view forgets the account's folders.
        const bool forgets = view == "noaccount";
        // A null QString equals an empty one, so this accepts either as forgotten.
        QCOMPARE(trvwState(w).lf, forgets ? QString() : QString("77"));
        QCOMPARE(trvwState(w).fsel, forgets ? QString() : QString("78"));
        // With accountReady true, noaccount gives true && !true = false; the other views must
        // leave the flag as the row set it.
        QCOMPARE(trvwState(w).accountReady, accountReady && !forgets);
    }
};

QTEST_MAIN(TestStatusViews)
#include "test_status_views.moc"
