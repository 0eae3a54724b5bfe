// Tray hiding and the balloon, the grow-and-shrink animation, the information line and the
// options buttons.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSystemTrayIcon>

#include "trelvan/controls/trv_progress.h"
#include "trelvan/controls/vl_btn.h"
#include "trelvan/controls/vl_pan.h"
#include "trelvan/queue_delegate.h"
#include "trelvan_fixture.h"

// These tests build a TTrvW from a minimal stored configuration and check what the user would see:
// window size and visibility, balloon, tray icon, accessible names, focus and queue rows. Each
// test makes its own TrelvanFixture, writes the configuration before create() and calls the
// window's methods directly. Results are read back through trvwUi for the widgets, trvwState for
// the internal flags, and the fixture's prompter and configuration file. The tray override is
// static and so shared between tests; it has to be set before the behaviour that depends on it and
// cleared afterwards.
class TestMainWindowPresentation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this after each test function, even when a failed check has returned early, so
    // a forced tray setting cannot leak into the next test. The empty optional removes the
    // override.
    void cleanup() { TTrvW::setTrayAvailableOverride(std::nullopt); }

    void balloonOncePerConfiguration() {
        // Forced, because otherwise the result would depend on whether the desktop running the
        // test has a tray.
        TTrvW::setTrayAvailableOverride(true);
        TrelvanFixture fx;
        fx.writeConfig("[config]\r\nv=0\r\n");
        fx.create();
        fx.w()->show();
        QSignalSpy balloons(fx.w(), &TTrvW::balloonShown);
        fx.w()->_minimizeApp();
        QVERIFY(!fx.w()->isVisible());
        QCOMPARE(balloons.count(), 1);
        // Each entry of the spy is the argument list of one emission; index 1 is the balloon's
        // text.
        QCOMPARE(
            balloons[0][1].toString(),
            QString::fromUtf8("Velmora permanecerá aqui minimizado para cuando lo necesite..."));
        // The window has to be visible again before the second hide; otherwise the unchanged count
        // would only show that hiding a hidden window does nothing.
        fx.w()->_restoreApp();
        QVERIFY(fx.w()->isVisible());
        fx.w()->_minimizeApp();
        QCOMPARE(balloons.count(), 1);
        // The line breaks on both sides make this match a whole line, so a longer key that merely
        // ends in f cannot satisfy it.
        QVERIFY(fx.readConfig().contains("\r\nf=0\r\n"));
        QVERIFY(fx.readConfig().contains("\r\nmn=0\r\n"));  // hidden with its state normal
        // A restart with the same configuration shows no balloon either.
        fx.windows.reset();
        // The fixture keeps its configuration file while the window is replaced, so this window
        // starts from what the first one stored. fx.w() now returns the new object, which is why a
        // second spy is needed.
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
        // Qt still reports a minimised window as visible, so this check and the next one together
        // tell minimising from hiding.
        QVERIFY(fx.w()->isVisible());
        QVERIFY(fx.w()->windowState() & Qt::WindowMinimized);
    }

    // The heights are checked straight after each call, with no wait in between, so _resizeWin has
    // to have finished its animation by the time it returns.
    void growAndShrink() {
        TrelvanFixture fx;
        fx.writeConfig("[config]\r\nv=0\r\n");
        TTrvW* w = fx.create();
        QCOMPARE(w->height(), 184);
        w->_resizeWin(true);
        QCOMPARE(w->height(), 349);
        // The footer must follow the bottom edge: in a window 349 high its top lies at 349 - 29 =
        // 320.
        QCOMPARE(trvwUi(w).panelFooter->y(), 349 - 29);
        // isVisibleTo asks whether the grid would show if the window did, so the check does not
        // need the window on screen.
        QVERIFY(trvwUi(w).gridQueue->isVisibleTo(w));
        w->_resizeWin(true);  // already tall: nothing
        QCOMPARE(w->height(), 349);
        w->_resizeWin(false);
        // Shrinking ends at 187, not at the initial 184. The growth below therefore starts from
        // another height than the first one and must still end at 349.
        QCOMPARE(w->height(), 187);
        QVERIFY(!trvwUi(w).gridQueue->isVisibleTo(w));
        // A flag left set would make FormDropFiles ignore later drops, as the next test shows.
        QVERIFY(!trvwState(w).resizing);
        w->_resizeWin(true);
        QCOMPARE(w->height(), 349);
    }

    void dropsDuringTheAnimationAreIgnored() {
        TrelvanFixture fx;
        fx.writeConfig("[config]\r\nv=0\r\n");
        TTrvW* w = fx.create();
        // Drops any prompt recorded while the window was created, so that the counts below belong
        // to the drops alone.
        fx.prompter.clear();
        // Set by hand to stand for a running animation, which makes the test independent of
        // timing.
        trvwState(w).resizing = true;
        w->FormDropFiles({"/nonexistent/a.pdf"});
        QCOMPARE(fx.prompter.prompts().size(), 0);
        trvwState(w).resizing = false;
        // The same missing file now raises a box. This proves that the first drop was silent
        // because of the flag, and not because missing files pass unnoticed.
        w->FormDropFiles({"/nonexistent/a.pdf"});
        QCOMPARE(fx.prompter.prompts().size(), 1);  // "Error archivo"
        QCOMPARE(fx.prompter.prompts()[0].caption, QString("Error archivo"));
    }

    void infoLineAndOptionsButtons() {
        TrelvanFixture fx;
        fx.writeConfig("[config]\r\nv=0\r\n");
        TTrvW* w = fx.create();
        w->_setLblInfo("Hola");
        QVERIFY(trvwUi(w).lblInfo->isVisibleTo(w));
        QCOMPARE(trvwUi(w).lblInfo->toolTip(), QString("Hola"));
        // An empty text hides the label instead of leaving a blank line.
        w->_setLblInfo("");
        QVERIFY(!trvwUi(w).lblInfo->isVisibleTo(w));
        // Passing true is only a request: both buttons stay hidden until accountReady is set. The
        // call is repeated after the flag changes because the flag is a plain value set from
        // outside here.
        trvwState(w).accountReady = false;
        w->_setBtnOpcsVisible(true);
        QVERIFY(!trvwUi(w).btnOpcs->isVisibleTo(w));
        QVERIFY(!trvwUi(w).btnSsn->isVisibleTo(w));
        trvwState(w).accountReady = true;
        w->_setBtnOpcsVisible(true);
        QVERIFY(trvwUi(w).btnOpcs->isVisibleTo(w));
        QVERIFY(trvwUi(w).btnSsn->isVisibleTo(w));
    }

    // Four tray looks, each its own picture; the hint names the program, then the state.
    void trayLooksAndHints() {
        // Filled in the order of the loop, which the indexes below rely on: 0 connected, 1
        // uploading, 2 offline, 3 attention.
        QList<QImage> looks;
        for (auto look : {TTrvW::TrayLook::Connected, TTrvW::TrayLook::Uploading,
                          TTrvW::TrayLook::Offline, TTrvW::TrayLook::Attention}) {
            const QImage image = TTrvW::trayIcon(look).pixmap(32).toImage();
            QVERIFY(!image.isNull());
            // QImage compares by content, so two looks drawn alike fail here even if they are
            // separate icons.
            QVERIFY(!looks.contains(image));
            looks << image;
        }
        TrelvanFixture fx;
        fx.writeConfig("[config]\r\nv=0\r\n");
        TTrvW* w = fx.create();
        const auto hint = [w] { return trvwUi(w).SystrayIcon->toolTip(); };
        // Rendered at 32 like the reference pictures, since images of different sizes never
        // compare equal. Both lambdas read the tray icon anew at each call.
        const auto shown = [w] { return trvwUi(w).SystrayIcon->icon().pixmap(32).toImage(); };
        QCOMPARE(hint(), QString::fromUtf8("Velmora tools — Sin cuenta configurada"));
        QCOMPARE(shown(), looks[2]);
        w->_status_connected();
        QCOMPARE(hint(), QString::fromUtf8("Velmora tools — Conectado a Velmora"));
        QCOMPARE(shown(), looks[0]);
        // Attention covers the connection's look without replacing it: once the window is
        // restored, the connected picture returns with no new status call.
        w->noteAttention(TTrvW::AttentionCause::Upload);
        QCOMPARE(hint(),
                 QString::fromUtf8("Velmora tools — Atención: un archivo no se pudo subir"));
        QCOMPARE(shown(), looks[3]);
        w->_restoreApp();  // the user looks at the window
        QCOMPARE(shown(), looks[0]);
        w->_status_wait4reconnect();  // as a refused link ends
        w->noteAttention(TTrvW::AttentionCause::Link);
        QCOMPARE(hint(),
                 QString::fromUtf8("Velmora tools — Atención: la cuenta no pudo conectarse"));
        w->_status_connected();  // connected again: the refusal is over
        QCOMPARE(hint(), QString::fromUtf8("Velmora tools — Conectado a Velmora"));
        // The same offline status has two hints. With a linked device it reads "Sin conexión",
        // while the bare configuration at the start gave "Sin cuenta configurada".
        trvwState(w).deviceLinked = true;
        w->_status_wait4reconnect();
        QCOMPARE(hint(), QString::fromUtf8("Velmora tools — Sin conexión"));
        QCOMPARE(shown(), looks[2]);
    }

    // Every picture control is named and described by its hint for assistive technology, the
    // ones that act take the focus in reading order and are pressed with Space or Enter.
    void accessibility() {
        TrelvanFixture fx;
        fx.writeConfig("[config]\r\nv=0\r\n");
        TTrvW* w = fx.create();
        // The state has to be set up before the controls are examined: lightConn takes its name
        // from the connection, and btnOpcs and btnSsn appear only with accountReady.
        w->_status_connected();
        trvwState(w).accountReady = true;
        w->_setBtnOpcsVisible(true);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        struct Expect {
            QWidget* widget;
            QString name;
        };
        const QList<Expect> controls{
            {trvwUi(w).btnPrefs, "Mostrar preferencias"},
            {trvwUi(w).btnOpcs, "Mostrar opciones"},
            {trvwUi(w).btnSsn, "Abrir Velmora"},
            {trvwUi(w).btnOpen, "Subir archivo"},
            {trvwUi(w).btnClose, "Minimizar Velmora"},
            {trvwUi(w).btnCancel, "Cancelar"},
            {trvwUi(w).btnConnect, "Conectar"},
            {trvwUi(w).lightConn, "Conectado a Velmora"},
        };
        for (const Expect& e : controls) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(e.widget);
            QVERIFY2(a, qPrintable(e.widget->objectName()));
            QCOMPARE(a->role(), QAccessible::Button);
            QCOMPARE(a->text(QAccessible::Name), e.name);
            // A control without a hint has no description to compare, so only its name is checked.
            if (!e.widget->toolTip().isEmpty())
                QCOMPARE(a->text(QAccessible::Description), e.widget->toolTip());
            QVERIFY(a->actionInterface());
            QVERIFY(a->actionInterface()->actionNames().contains(
                QAccessibleActionInterface::pressAction()));
            QVERIFY(e.widget->focusPolicy() & Qt::TabFocus);
        }
        QAccessibleInterface* target =
            QAccessible::queryAccessibleInterface(trvwUi(w).TrvProgress1);
        QCOMPARE(target->role(), QAccessible::Button);
        // The idle text spans several lines on screen; its accessible name joins them with spaces.
        QCOMPARE(target->text(QAccessible::Name),
                 trvwUi(w).TrvProgress1->idleText().replace('\n', ' '));
        QCOMPARE(target->text(QAccessible::Description),
                 QString("Haga click o arrastre archivos aqui para subirlos a Velmora"));
        // The upload's progress is the drop target's value; its name is the file's.
        QAccessibleValueInterface* value = target->valueInterface();
        QVERIFY(value);
        QCOMPARE(value->currentValue().toInt(), 0);
        QCOMPARE(value->maximumValue().toInt(), 100);
        trvwUi(w).TrvProgress1->setUploadName("informe.pdf");
        trvwUi(w).TrvProgress1->setIdle(false);
        // The accessible value is a percentage, whatever the control's own maximum: 18 of 200 is
        // 18 * 100 / 200 = 9, against a fixed maximum of 100.
        trvwUi(w).TrvProgress1->setMaxValue(200);
        trvwUi(w).TrvProgress1->setProgress(18);
        QCOMPARE(value->currentValue().toInt(), 9);
        QCOMPARE(target->text(QAccessible::Name), QString("informe.pdf"));
        // Going idle must bring the value back to 0 by itself, as the progress of 18 is not reset
        // here.
        trvwUi(w).TrvProgress1->setIdle(true);
        QCOMPARE(value->currentValue().toInt(), 0);
        // Names and descriptions are single lines, whatever the hint holds.
        trvwUi(w).TrvProgress1->setToolTip("Subir archivos por defecto a la carpeta:\r\nContratos");
        // The carriage return and line feed together become one space, not two.
        QCOMPARE(target->text(QAccessible::Description),
                 QString("Subir archivos por defecto a la carpeta: Contratos"));
        QVERIFY(!target->text(QAccessible::Name).contains('\n'));
        // The window itself is a window; its pictures are named.
        QCOMPARE(QAccessible::queryAccessibleInterface(w)->role(), QAccessible::Window);
        QCOMPARE(QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name),
                 QString("Velmora tools"));
        QCOMPARE(QAccessible::queryAccessibleInterface(trvwUi(w).noAcc)->text(QAccessible::Name),
                 QString("Sin cuenta configurada"));
        QCOMPARE(QAccessible::queryAccessibleInterface(trvwUi(w).GifAnim1)->text(QAccessible::Name),
                 QString("Trabajando"));
        QAccessibleInterface* background = QAccessible::queryAccessibleInterface(trvwUi(w).bgMain);
        QCOMPARE(background->role(), QAccessible::Pane);
        QCOMPARE(background->text(QAccessible::Name), QString("Velmora tools"));
        QCOMPARE(trvwUi(w).bgMain->focusPolicy(), Qt::NoFocus);

        // Tab goes through the visible controls in reading order.
        QStringList order;
        // Focus arrives only once the window is active, which happens asynchronously, hence the
        // wait before the first Tab.
        trvwUi(w).TrvProgress1->setFocus();
        QVERIFY(QTest::qWaitFor([w] { return trvwUi(w).TrvProgress1->hasFocus(); }, 2000));
        // Each Tab goes to whichever control has the focus. The loop ends when a control comes
        // round again, and the limit of 8 stops it should the focus never return to a known one.
        for (int i = 0; i < 8 && !order.contains(QApplication::focusWidget()->objectName()); ++i) {
            order << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        // btnOpen, btnCancel and btnConnect accept Tab but are missing from this list, because Qt
        // passes over controls that are hidden or disabled. Joining the names puts the whole order
        // into a failure message.
        QCOMPARE(order.join(' '), (QStringList{"TrvProgress1", "btnOpcs", "btnSsn", "btnPrefs",
                                               "btnClose", "lightConn"}
                                       .join(' ')));

        // Space and Enter press; the drop target opens the file dialog.
        QSignalSpy prefsPressed(trvwUi(w).btnOpcs, &TvlControl::clicked);
        QTest::keyClick(trvwUi(w).btnOpcs, Qt::Key_Space);
        QTest::keyClick(trvwUi(w).btnOpcs, Qt::Key_Return);
        QCOMPARE(prefsPressed.count(), 2);
        // Hidden before the next key press, so that an open popup cannot hold the keyboard.
        trvwUi(w).popFolders->hide();
        fx.prompter.clear();
        QTest::keyClick(trvwUi(w).TrvProgress1, Qt::Key_Return);
        QCOMPARE(fx.prompter.fileDialogTitles(),
                 QStringList{QString::fromUtf8("Seleccionar archivo para subir a Velmora...")});
        // Assistive technology presses through this interface and not with a key; it must reach
        // the same dialog, so the count goes from 1 to 2.
        target->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(fx.prompter.fileDialogTitles().size(), 2);

        // The queue grid: a list whose rows read name and size.
        w->queue().add(trelvan::Tfile(fx.home.filePath("informe.pdf"), 2048));
        QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(trvwUi(w).gridQueue);
        QCOMPARE(grid->role(), QAccessible::List);
        QCOMPARE(grid->text(QAccessible::Name), QString("Archivos pendientes"));
        QVERIFY(grid->childCount() >= 1);
        // The row reads only the last part of the path, and 2048 bytes as 2048 / 1024 = 2 KB.
        QCOMPARE(grid->child(0)->text(QAccessible::Name), QString("informe.pdf, 2 KB"));
        // A row is focused only while the list has the keyboard.
        w->queue().add(trelvan::Tfile(fx.home.filePath("otro.pdf"), 4096));
        // The grid is visible only in the tall window, and a hidden widget cannot take the focus.
        w->_resizeWin(true);
        trvwUi(w).gridQueue->setFocus();
        QVERIFY(QTest::qWaitFor([w] { return trvwUi(w).gridQueue->hasFocus(); }, 2000));
        QTest::keyClick(trvwUi(w).gridQueue, Qt::Key_Down);
        const auto focusedRows = [grid] {
            QList<int> rows;
            for (int i = 0; i < grid->childCount(); ++i)
                if (grid->child(i)->state().focused) rows << i;
            return rows;
        };
        QCOMPARE(focusedRows().size(), 1);
        trvwUi(w).TrvProgress1->setFocus();
        QVERIFY(QTest::qWaitFor([w] { return trvwUi(w).TrvProgress1->hasFocus(); }, 2000));
        // Losing the keyboard clears the focused state of the row. When the list gets it back, one
        // row is focused again without another arrow key.
        QCOMPARE(focusedRows(), QList<int>());
        trvwUi(w).gridQueue->setFocus();
        QVERIFY(QTest::qWaitFor([w] { return trvwUi(w).gridQueue->hasFocus(); }, 2000));
        QCOMPARE(focusedRows().size(), 1);
    }

    // Fifty long names alike but for a number after their common start: each row shows its own
    // number and the common end (the extension at least) in the row's room; the tooltip holds the
    // whole name. A picture goes to VELMORA_PICTURE_DIR when it names a folder.
    void longAlikeNamesStayApart() {
        TrelvanFixture fx;
        fx.writeConfig("[config]\r\nv=0\r\n");
        TTrvW* w = fx.create();
        // Pads the number to two digits, so 7 gives "07" and all fifty names have the same length.
        const auto name = [](int n) {
            return QString::fromUtf8(
                       "Informe trimestral número %1 de las cuentas del ejercicio "
                       "en la ventana.pdf")
                .arg(n, 2, 10, QChar('0'));
        };
        // Added in order, so row 0 holds number 1 and row 49 number 50; the checks below count on
        // row + 1.
        for (int i = 1; i <= 50; ++i)
            w->queue().add(trelvan::Tfile(fx.home.filePath(name(i)), 1000 * i));
        w->_resizeWin(true);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QListView* view = trvwUi(w).gridQueue;
        QFont font = view->font();
        font.setPointSize(8);
        const QFontMetrics metrics(font);
        const int width = view->viewport()->width() - 6;
        QSet<QString> shown;
        for (int row = 0; row < 50; ++row) {
            const QModelIndex index = w->queue().index(row);
            // The name is shortened with the same metrics and width that measure it below, so the
            // two cannot disagree about the room.
            const QString text = QueueRowDelegate::shownName(index, metrics, width);
            QVERIFY(metrics.horizontalAdvance(text) <= width);
            QVERIFY2(text.contains(QString::number(row + 1).rightJustified(2, '0')) &&
                         text.endsWith(".pdf"),
                     qPrintable(text));
            QCOMPARE(index.data(Qt::ToolTipRole).toString(), name(row + 1));
            shown.insert(text);
        }
        // A set drops duplicates, so fewer than 50 entries would mean that two rows look the same.
        QCOMPARE(shown.size(), 50);
        const QString pictures = qEnvironmentVariable("VELMORA_PICTURE_DIR");
        if (!pictures.isEmpty()) {
            // Brings the row with number 21 to the top; the short wait lets the view repaint
            // before the window is grabbed.
            view->scrollTo(w->queue().index(20), QAbstractItemView::PositionAtTop);
            QTest::qWait(50);
            QVERIFY(w->grab().save(pictures + "/main-long-names.png"));
        }
    }

    // No row of a long queue is shown cut off, at the top of the list or scrolled to its end.
    void lastQueueRowFullyVisible() {
        TrelvanFixture fx;
        fx.writeConfig("[config]\r\nv=0\r\n");
        TTrvW* w = fx.create();
        for (int i = 0; i < 12; ++i)
            w->queue().add(trelvan::Tfile(fx.home.filePath(QString("f%1.pdf").arg(i)), 100));
        w->_resizeWin(true);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QRect viewport = trvwUi(w).gridQueue->viewport()->rect();
        // Rows wholly above or below the viewport are passed over; a row that crosses either edge
        // fails. QRect's bottom() is the last row of pixels inside, so a row ending exactly on the
        // viewport's bottom counts as whole.
        const auto noRowCut = [&] {
            for (int row = 0; row < 12; ++row) {
                const QRect r = trvwUi(w).gridQueue->visualRect(w->queue().index(row));
                if (r.bottom() < viewport.top() || r.top() > viewport.bottom())
                    continue;  // out of view
                if (r.top() < viewport.top() || r.bottom() > viewport.bottom()) {
                    qWarning("row %d at %d..%d, view %d..%d", row, r.top(), r.bottom(),
                             viewport.top(), viewport.bottom());
                    return false;
                }
            }
            return true;
        };
        QVERIFY(noRowCut());
        QScrollBar* bar = trvwUi(w).gridQueue->verticalScrollBar();
        bar->setValue(bar->maximum());
        // Lets the view handle the scroll before the rows are measured again.
        QCoreApplication::processEvents();
        QVERIFY(noRowCut());
        // noRowCut skips rows that are out of view, so it would also pass if the list had not
        // reached its end. This shows that the twelfth row, index 11, is really there.
        const QRect last = trvwUi(w).gridQueue->visualRect(w->queue().index(11));
        QVERIFY(viewport.contains(last.topLeft()) && last.bottom() <= viewport.bottom());
        // The grid ends above the band over the footer.
        QVERIFY(trvwUi(w).gridQueue->geometry().bottom() < trvwUi(w).bgMenuPane->y());
    }
};

QTEST_MAIN(TestMainWindowPresentation)
#include "test_main_window_presentation.moc"
