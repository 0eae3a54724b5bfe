// A failure thrown inside an event handler reaches the program-wide handler through the
// application object: the fatal-error message, a fresh copy of the program, and this one ends.
#include <QCoreApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTimer>
#include <stdexcept>

#include "trelvan_fixture.h"

namespace {
// Throws from its event filter when the watched object receives a user event.
class ThrowingFilter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::User) throw std::runtime_error("broken handler");
        return QObject::eventFilter(watched, event);
    }
};
}  // namespace

class TestFatalError : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void failureInAnEventHandlerRestarts_data() {
        QTest::addColumn<bool>("timer");
        QTest::newRow("a timer's handler") << true;
        QTest::newRow("an event filter of the main window") << false;
    }
    void failureInAnEventHandlerRestarts() {
        QFETCH(bool, timer);
        TrelvanFixture fx;
        fx.writeConfig("[config]\r\nv=0\r\nm=before@x.y\r\n");
        TTrvW* w = fx.create();
        auto* app = qobject_cast<TrelvanApplication*>(QCoreApplication::instance());
        QVERIFY(app);
        app->setMainWindow(w);
        fx.prefs()->pr_email->setText("after@x.y");
        fx.prompter.clear();
        QSignalSpy channelOff(w, &TTrvW::instanceChannelOff);
        ThrowingFilter filter;
        if (timer) {
            QTimer::singleShot(0, w, [] { throw std::runtime_error("broken handler"); });
        } else {
            w->installEventFilter(&filter);
            QCoreApplication::postEvent(w, new QEvent(QEvent::User));
        }
        QVERIFY(QTest::qWaitFor([&] { return !fx.prompter.prompts().isEmpty(); }, 5000));
        w->removeEventFilter(&filter);
        QCOMPARE(fx.prompter.prompts().size(), 1);
        QCOMPARE(fx.prompter.prompts()[0].text,
                 QString("Se ha producido un error grave. Trelvan ha de reiniciarse."));
        QCOMPARE(fx.launcher.calls.size(), 1);
        QCOMPARE(fx.launcher.calls[0].program, QCoreApplication::applicationFilePath());
        QCOMPARE(channelOff.count(), 1);
        QVERIFY(w->closing());
        QVERIFY(!fx.readConfig().contains("after@x.y"));  // nothing saved on the way out
        app->setMainWindow(nullptr);
    }
};

int main(int argc, char** argv) {
    TrelvanApplication app(argc, argv);
    TestFatalError test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_fatal_error.moc"
