/*
 * Drives the preferences dialog through its real controls and compares what it shows, asks, opens
 * and reports. A scripted prompter and a recording browser take the place of the desktop's; they
 * are installed once and emptied, together with the text catalogues, before each test, so that no
 * test sees what another left behind. Tests that need a dialog build their own, change it by
 * clicks or setters, and read back the widgets, outcome() or a signal. The help test adds a local
 * HTTP server.
 */
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "http_test_server.h"
#include "i18n/catalogue.h"
#include "platform/desktop.h"
#include "platform/prompter.h"
#include "trelvan/config/preferences_dialog.h"
#include "trelvan/config/preferences_texts.h"
#include "trelvan/config/preferences_window_texts.h"

using platform::Answer;

namespace {
// "%s" is where the language goes: the loaders get pattern and language separately, while
// catalogueCoversEveryText() puts in "en" itself.
const QString englishCatalogue = QStringLiteral(VELMORA_SOURCE_DIR "/localization/Trelvan.%s.po");
}

class TestPrefsDialog : public QObject {
    Q_OBJECT

    platform::ScriptedPrompter prompter;
    // Both doubles are members because setInstance() is given their addresses, which must stay
    // valid for the whole run.
    platform::RecordingBrowser browser;

    template <typename W>
    static W* child(TprefsW& w, const char* name) {
        // Matches both type and object name, so renaming a control in the dialog breaks its tests.
        // A miss ends the whole run, since callers use the result without checking it.
        W* c = w.findChild<W*>(QString::fromLatin1(name));
        if (!c) qFatal("no control %s", name);
        return c;
    }
    // isVisibleTo() tells whether the control would appear if the dialog were shown, so the tests
    // can ask without opening a window.
    static bool shown(TprefsW& w, const char* name) {
        return child<QWidget>(w, name)->isVisibleTo(&w);
    }
    // Opens the dialog modally and runs action while it is open.
    template <typename F>
    static void runModal(TprefsW& w, F action) {
        // Must be queued before exec(), which blocks; the timer then fires inside the dialog's own
        // event loop. The action has to close the dialog, or exec() never returns.
        QTimer::singleShot(0, &w, action);
        w.exec();
    }

private Q_SLOTS:
    void initTestCase() {
        platform::Prompter::setInstance(&prompter);
        platform::Browser::setInstance(&browser);
    }
    // Qt Test calls this before every test function and every data row. Without the clearing, the
    // English row of windowTexts() would leave its texts loaded, and later tests that expect
    // Spanish would fail.
    void init() {
        prompter.clear();
        browser.urls.clear();
        i18n::Catalogue::strings().clear();
        i18n::Catalogue::forms().clear();
    }

    void design() {
        TprefsW w;
        QCOMPARE(w.size(), QSize(616, 397));
        QCOMPARE(w.windowTitle(), QString("Velmora Trelvan - Preferencias"));
        QCOMPARE(w.pr_pass->echoMode(), QLineEdit::Password);
        QCOMPARE(w.proxy_password->echoMode(), QLineEdit::Password);
        QVERIFY(w.pr_savepass->isChecked());
        QVERIFY(w.chkNewversion->isChecked());
        QVERIFY(!w.isAccepted());
        QVERIFY(!w.isLinked());
        // Additional encryption is never usable.
        auto* aes = child<QGroupBox>(w, "GroupBox2");
        QVERIFY(!aes->isVisibleTo(&w));
        QVERIFY(!aes->isEnabled());
        QVERIFY(!w.txtAESpassword->isEnabled());
        w.chkAES->setChecked(true);
        // isEnabledTo(aes) leaves out the disabled state of the group box itself. It shows that
        // the check box switches the field, although isEnabled() stays false as long as the box is
        // disabled.
        QVERIFY(w.txtAESpassword->isEnabledTo(aes));
        QVERIFY(child<QLabel>(w, "lblAES")->isEnabledTo(aes));
        w.chkAES->setChecked(false);
        QVERIFY(!w.txtAESpassword->isEnabledTo(aes));
        QVERIFY(!child<QLabel>(w, "lblAES")->isEnabledTo(aes));
        w._setVersion("129");
        QCOMPARE(child<QLabel>(w, "lblVersion")->text(), QString("v129"));
    }

    // Every window text reaches its control, and the English catalogue translates the window.
    void windowTexts_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("built-in") << "";
        QTest::newRow("english") << "en";
    }
    void windowTexts() {
        QFETCH(QString, language);
        // The built-in row loads nothing, and init() has emptied the catalogues, so the Spanish
        // texts are expected there.
        const bool english = !language.isEmpty();
        if (english) {
            // Loading has to come before the dialog is built: nothing is called between
            // construction and the comparisons, so the texts must already be in place when the
            // constructor ends.
            i18n::loadFormTexts(englishCatalogue, language);
            i18n::loadUnitStrings(englishCatalogue, "preferencesdialog", language);
        }
        TprefsW w;
        for (const prefs::WindowText& t : prefs::windowTexts) {
            // The table also holds texts of the window itself, which findChild() cannot return
            // because it searches descendants only.
            QWidget* c = w.objectName() == t.component ? &w : w.findChild<QWidget*>(t.component);
            QVERIFY2(c, t.component);
            // Stays empty for a kind of control that no branch handles, so a non-empty expected
            // text then fails the comparison. Hints are picked out first because any widget can
            // have a tooltip.
            QString shownText;
            if (qstrcmp(t.property, "Hint") == 0)
                shownText = c->toolTip();
            else if (c == &w)
                shownText = w.windowTitle();
            else if (auto* g = qobject_cast<QGroupBox*>(c))
                shownText = g->title();
            else if (auto* b = qobject_cast<QAbstractButton*>(c))
                shownText = b->text();
            else if (auto* l = qobject_cast<QLabel*>(c))
                shownText = l->text();
            // Catalogue keys are lower case: component "btnHelp" with property "Hint" gives
            // "tprefsw.btnhelp.hint".
            const QString key = QString("tprefsw.%1.%2").arg(t.component, t.property).toLower();
            // Comes before the comparison so that a missing entry is reported by its key and not
            // as a difference between two texts.
            QVERIFY2(!english || i18n::Catalogue::forms().contains(key), qPrintable(key));
            QCOMPARE(shownText, english ? i18n::Catalogue::forms().translate(key, {})
                                        : QString::fromUtf8(t.builtin));
        }
        QCOMPARE(w.windowTitle(), english ? QString("Velmora Trelvan - Preferences")
                                          : QString("Velmora Trelvan - Preferencias"));
        // The selector's entries are list items, not widgets, so the loop above cannot reach them.
        auto* list = child<QListWidget>(w, "ListBox1");
        QCOMPARE(list->count(), 4);
        QCOMPARE(list->item(0)->text(), english ? QString("My Account") : QString("Mi Cuenta"));
        QCOMPARE(list->item(2)->text(),
                 english ? QString("History") : QString::fromUtf8("Histórico"));
    }

    // Every identifier of the window has an English entry.
    void catalogueCoversEveryText() {
        // replace() changes the string in place, hence the copy of the constant.
        const QStringList keys = i18n::catalogueKeys(QString(englishCatalogue).replace("%s", "en"));
        QVERIFY(!keys.isEmpty());
        for (const i18n::Text& t : preferencesdialog::all) QVERIFY2(keys.contains(t.id), t.id);
        for (const prefs::WindowText& t : prefs::windowTexts) {
            const QString key = QString("tprefsw.%1.%2").arg(t.component, t.property).toLower();
            QVERIFY2(keys.contains(key), qPrintable(key));
        }
    }

    void looks_data() {
        QTest::addColumn<QString>("marker");
        QTest::addColumn<bool>("linked");
        QTest::newRow("linked") << "ANA-PC" << true;
        QTest::newRow("not linked") << "*" << false;
    }
    void looks() {
        QFETCH(QString, marker);
        QFETCH(bool, linked);
        TprefsW w;
        // A new dialog is already unlinked, so the "*" row would pass even if the call did
        // nothing. Linking with "ANA-PC" first means that "*" really has to undo something.
        w._setBtnUnlinkActive(marker == "*" ? "ANA-PC" : "*");  // the opposite first
        w._setBtnUnlinkActive(marker);
        QCOMPARE(w.isLinked(), linked);
        // The two looks are exact opposites: linked locks the e-mail and swaps the password
        // controls for the unlink ones, not linked does the reverse.
        QCOMPARE(w.pr_email->isEnabled(), !linked);
        QCOMPARE(shown(w, "pr_pass"), !linked);
        QCOMPARE(shown(w, "lblPassword"), !linked);
        QCOMPARE(shown(w, "pr_savepass"), !linked);
        QCOMPARE(shown(w, "lblUnlink"), linked);
        QCOMPARE(shown(w, "btnUnlink"), linked);
        QCOMPARE(child<QPushButton>(w, "btnUnlink")->isEnabled(), linked);
    }

    void unlink_data() {
        QTest::addColumn<Answer>("answer");
        QTest::newRow("yes") << Answer::Yes;
        QTest::newRow("no") << Answer::No;
    }
    void unlink() {
        QFETCH(Answer, answer);
        const bool yes = answer == Answer::Yes;
        TprefsW w;
        w._setLinked(true);
        // Both values are the opposite of what Yes must leave behind. Yes empties the password and
        // ticks the box; No keeps "kept" and the box unticked.
        w.pr_pass->setText("kept");
        w.pr_savepass->setChecked(false);
        // Has to be set before the click, because click() runs the handler at once and the
        // question is asked inside it.
        prompter.setNextAnswer(answer);
        child<QPushButton>(w, "btnUnlink")->click();

        QCOMPARE(prompter.prompts().size(), 1);
        const platform::Prompt& p = prompter.prompts().first();
        QCOMPARE(p.caption, QString::fromUtf8("Atención"));
        QCOMPARE(p.text, QString::fromUtf8("¿Desea desconectar el programa de Velmora?\n"
                                           "(deberá volver a introducir nombre y contraseña)"));
        QCOMPARE(p.buttons, (QList<Answer>{Answer::Yes, Answer::No}));
        QCOMPARE(p.icon, platform::Icon::Warning);

        QCOMPARE(w.isLinked(), !yes);
        QCOMPARE(w.pr_email->isEnabled(), yes);
        QCOMPARE(shown(w, "pr_pass"), yes);
        QCOMPARE(w.pr_pass->text(), yes ? QString() : QString("kept"));
        QCOMPARE(w.pr_savepass->isChecked(), yes);
    }

    // "Desconectar", Yes, "Cancelar": nothing is to be stored, yet the caller learns that the
    // computer is no longer linked.
    void unlinkThenCancel() {
        TprefsW w;
        w._setBtnUnlinkActive("ANA-PC");
        w.pr_email->setText("ana@example.com");
        prompter.setNextAnswer(Answer::Yes);
        runModal(w, [&] {
            // The answer set above is used up here; the second click is what closes the dialog and
            // lets exec() return.
            child<QPushButton>(w, "btnUnlink")->click();
            child<QPushButton>(w, "btnCancel")->click();
        });
        QVERIFY(!w.isVisible());
        const prefs::DialogOutcome o = w.outcome();
        QVERIFY(!o.accepted);
        QVERIFY(!o.linked);
        // Runs the real outcome through closeActions(), joining the two halves that are otherwise
        // tested apart. This is the "cancel after unlinking" case, with a session still open.
        const prefs::CloseActions a = prefs::closeActions(o, true);
        QVERIFY(!a.deviceLinked);
        QVERIFY(!a.savePrefs);
        QCOMPARE(a.connect, prefs::Connect::Nothing);
    }

    // "Aceptar" with an empty e-mail hands back an accepted dialog with no account; closing by
    // the title bar later keeps the last choice.
    void acceptWithEmptyEmail() {
        TprefsW w;
        w._setBtnUnlinkActive("*");
        // The blanks are deliberate: e-mail and password must both come back trimmed, so "   "
        // counts as no e-mail and " secreto " becomes "secreto".
        w.pr_email->setText("   ");
        w.pr_pass->setText(" secreto ");
        runModal(w, [&] { child<QPushButton>(w, "btnOK")->click(); });
        prefs::DialogOutcome o = w.outcome();
        QVERIFY(o.accepted);
        QVERIFY(!o.linked);
        QCOMPARE(o.username, QString());
        QCOMPARE(o.password, QString("secreto"));
        QVERIFY(o.savePass);
        const prefs::CloseActions a = prefs::closeActions(o, false);
        QVERIFY(a.savePrefs);
        QVERIFY(a.clearDeviceId);
        QCOMPARE(a.connect, prefs::Connect::NoAccount);

        // The same dialog is opened again twice. Closing the window leaves the accepted state from
        // btnOK standing; only the click on btnCancel turns it to false.
        runModal(w, [&] { w.close(); });
        QVERIFY(w.isAccepted());
        runModal(w, [&] { child<QPushButton>(w, "btnCancel")->click(); });
        QVERIFY(!w.isAccepted());
    }

    // The selector reaches pages 0-3; only the footer's double click shows the debug page.
    void pages() {
        TprefsW w;
        w.show();
        // The clicks below aim at positions taken from visualItemRect(), so the window must be
        // laid out and on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* list = child<QListWidget>(w, "ListBox1");
        QCOMPARE(list->currentRow(), 0);
        QCOMPARE(w.currentPage(), 0);
        // Row 0 is selected at the start, so it comes last; each click then really changes the
        // page, and the footer checks begin on page 0.
        for (int row : {3, 1, 2, 0}) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(list->item(row)).center());
            QCOMPARE(w.currentPage(), row);
        }
        // A single click must change nothing, so that the debug page does not open by accident.
        QTest::mouseClick(child<QLabel>(w, "lblFooter"), Qt::LeftButton);
        QCOMPARE(w.currentPage(), 0);
        QTest::mouseDClick(child<QLabel>(w, "lblFooter"), Qt::LeftButton);
        QCOMPARE(w.currentPage(), 4);
        QVERIFY(w.Memo1->isVisible());
        // Moving the focus away and back to the selector is not a choice of an entry, so the debug
        // page must stay.
        w.setFocus();
        list->setFocus();
        QCOMPARE(w.currentPage(), 4);
        // Any entry leads back, also the one that was selected before.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(0)).center());
        // Row 0 was the last row clicked before the debug page came up, so a handler that reacts
        // only to a change of row could miss this click.
        QCOMPARE(w.currentPage(), 0);
    }

    void browserPages_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("appBase");
        QTest::addColumn<QString>("webBase");
        QTest::addColumn<QStringList>("opened");
        QTest::newRow("sign-up") << "Button1"
                                 << "https://app.example.test/es/"
                                 << "https://www.example.test"
                                 << QStringList{"https://app.example.test/es/signup.aspx"};
        QTest::newRow("tools") << "btnHelp"
                               << "https://app.example.test/es/"
                               << "https://www.example.test"
                               << QStringList{"https://www.example.test/es_tools.html"};
        // The other base stays filled in, so a button that wrongly fell back to it would be
        // noticed.
        QTest::newRow("no application host") << "Button1"
                                             << ""
                                             << "https://www.example.test" << QStringList{};
        QTest::newRow("no web host") << "btnHelp"
                                     << "https://app.example.test/es/"
                                     << "" << QStringList{};
    }
    void browserPages() {
        QFETCH(QString, button);
        QFETCH(QString, appBase);
        QFETCH(QString, webBase);
        QFETCH(QStringList, opened);
        TprefsW w;
        w.setAppBaseUrl(appBase);
        w.setWebBaseUrl(webBase);
        child<QPushButton>(w, button.toLatin1().constData())->click();
        // Compares the whole list, so a page opened twice fails as well.
        QCOMPARE(browser.urls, opened);
    }

    // The help text: any completed answer replaces it, as plain text; no answer keeps it.
    void helpText_data() {
        QTest::addColumn<bool>("reachable");
        QTest::newRow("404 page") << true;
        QTest::newRow("unreachable host") << false;
    }
    void helpText() {
        QFETCH(bool, reachable);
        HttpTestServer server;
        server.statusLine = "HTTP/1.1 404 Not Found";
        server.contentType = "text/html";
        // Markup on purpose: as rich text the label would interpret the tags, as plain text it
        // must show them literally.
        server.body = "<h1>Not found</h1><img src=\"http://127.0.0.1:1/x.png\">";
        // Taken before the server closes, so that the unreachable row asks an address where nobody
        // listens any more.
        QString base = server.base();
        if (!reachable) server.close();
        TprefsW w;
        auto* help = child<QLabel>(w, "lblHelpURL");
        const QString design = help->text();
        QVERIFY(design.startsWith("Velmora Trelvan es una utilidad"));
        // The spy must exist before _fillHelp() starts the request; the result arrives later
        // through the event loop, which the QTRY macro below keeps running.
        QSignalSpy fetched(&w, &TprefsW::helpFetched);
        w.setWebBaseUrl(base);
        w._fillHelp();
        QTRY_COMPARE_WITH_TIMEOUT(fetched.size(), 1, 20000);
        // The signal's argument says whether an answer completed, not whether it was a good one:
        // the 404 page gives true.
        QCOMPARE(fetched.at(0).at(0).toBool(), reachable);
        QCOMPARE(help->text(), reachable ? QString::fromUtf8(server.body) : design);
        QCOMPARE(help->textFormat(), Qt::PlainText);
        if (reachable)
            QCOMPARE(server.requestLines,
                     QStringList{"GET /plugins/es/trelvan/helpdetail.html HTTP/1.1"});
    }
};

// Widgets need a full QApplication, which QTEST_MAIN creates here.
QTEST_MAIN(TestPrefsDialog)
#include "test_prefs_dialog.moc"
