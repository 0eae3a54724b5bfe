// Tray hiding and the balloon, the grow-and-shrink animation, the information line and the
// options buttons.
#include "trelvan_fixture.h"

#include "trelvan/controls/vl_btn.h"

#include <QLabel>
#include <QListView>
#include <QSignalSpy>

class TestMainWindowPresentation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { TTrvW::setTrayAvailableOverride(std::nullopt); }

    void balloonOncePerConfiguration() {
        TTrvW::setTrayAvailableOverride(true);
        TrelvanFixture fx;
        fx.writeConfig("[config]\r\nv=0\r\n");
        fx.create();
        fx.w()->show();
        QSignalSpy balloons(fx.w(), &TTrvW::balloonShown);
        fx.w()->_minimizeApp();
        QVERIFY(!fx.w()->isVisible());
        QCOMPARE(balloons.count(), 1);
        QCOMPARE(balloons[0][1].toString(),
                 QString::fromUtf8("Velmora permanecerá aqui minimizado para cuando lo necesite..."));
        fx.w()->_restoreApp();
        QVERIFY(fx.w()->isVisible());
        fx.w()->_minimizeApp();
        QCOMPARE(balloons.count(), 1);
        QVERIFY(fx.readConfig().contains("\r\nf=0\r\n"));
        QVERIFY(fx.readConfig().contains("\r\nmn=0\r\n"));  // hidden with its state normal
        // A restart with the same configuration shows no balloon either.
        fx.windows.reset();
        fx.create();
        QSignalSpy again(fx.w(), &TTrvW::balloonShown);
        fx.w()->_minimizeApp();
        QCOMPARE(again.count(), 0);
    }

    void withoutTrayTheWindowIsMinimisedNotHidden() {
        TTrvW::setTrayAvailableOverride(false);
        TrelvanFixture fx;
        fx.writeConfig("[config]\r\nv=0\r\n");
        fx.create();
        fx.w()->show();
        QSignalSpy balloons(fx.w(), &TTrvW::balloonShown);
        fx.w()->_minimizeApp();
        QCOMPARE(balloons.count(), 0);
        QVERIFY(fx.w()->isVisible());
        QVERIFY(fx.w()->windowState() & Qt::WindowMinimized);
    }

    void growAndShrink() {
        TrelvanFixture fx;
        fx.writeConfig("[config]\r\nv=0\r\n");
        TTrvW* w = fx.create();
        QCOMPARE(w->height(), 184);
        w->_resizeWin(true);
        QCOMPARE(w->height(), 349);
        QCOMPARE(w->panelFooter->y(), 349 - 29);
        QVERIFY(w->gridQueue->isVisibleTo(w));
        w->_resizeWin(true);  // already tall: nothing
        QCOMPARE(w->height(), 349);
        w->_resizeWin(false);
        QCOMPARE(w->height(), 187);
        QVERIFY(!w->gridQueue->isVisibleTo(w));
        QVERIFY(!w->resizing);
        w->_resizeWin(true);
        QCOMPARE(w->height(), 349);
    }

    void dropsDuringTheAnimationAreIgnored() {
        TrelvanFixture fx;
        fx.writeConfig("[config]\r\nv=0\r\n");
        TTrvW* w = fx.create();
        fx.prompter.clear();
        w->resizing = true;
        w->FormDropFiles({"/nonexistent/a.pdf"});
        QCOMPARE(fx.prompter.prompts().size(), 0);
        w->resizing = false;
        w->FormDropFiles({"/nonexistent/a.pdf"});
        QCOMPARE(fx.prompter.prompts().size(), 1);  // "Error archivo"
        QCOMPARE(fx.prompter.prompts()[0].caption, QString("Error archivo"));
    }

    void infoLineAndOptionsButtons() {
        TrelvanFixture fx;
        fx.writeConfig("[config]\r\nv=0\r\n");
        TTrvW* w = fx.create();
        w->_setLblInfo("Hola");
        QVERIFY(w->lblInfo->isVisibleTo(w));
        QCOMPARE(w->lblInfo->toolTip(), QString("Hola"));
        w->_setLblInfo("");
        QVERIFY(!w->lblInfo->isVisibleTo(w));
        w->accountReady = false;
        w->_setBtnOpcsVisible(true);
        QVERIFY(!w->btnOpcs->isVisibleTo(w));
        QVERIFY(!w->btnSsn->isVisibleTo(w));
        w->accountReady = true;
        w->_setBtnOpcsVisible(true);
        QVERIFY(w->btnOpcs->isVisibleTo(w));
        QVERIFY(w->btnSsn->isVisibleTo(w));
    }
};

QTEST_MAIN(TestMainWindowPresentation)
#include "test_main_window_presentation.moc"
