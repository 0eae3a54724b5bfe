#include "trelvan/service/session_cookies.h"

#include <QTest>

#include <atomic>
#include <thread>

using service::SessionCookies;

class TestSessionCookies : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A command worker replaces the jar while an upload worker copies it: every copy is one
    // whole set (both cookies from the same answer), never a mixture.
    void readersNeverSeeAMixture() {
        SessionCookies jar;
        jar.replace({"a 0", "b 0"});
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            for (int i = 1; i < 20000; ++i) {
                const QByteArray n = QByteArray::number(i);
                jar.replace({"a " + n, "b " + n, "c " + n});
                jar.replace({"a " + n, "b " + n});
            }
            stop = true;
        });
        int mixtures = 0, reads = 0;
        while (!stop) {
            const QList<QByteArray> set = jar.snapshot();
            ++reads;
            const QByteArray n = set.value(0).mid(2);
            for (const QByteArray& c : set)
                if (c.mid(2) != n) ++mixtures;
        }
        writer.join();
        QVERIFY(reads > 0);
        QCOMPARE(mixtures, 0);
        QCOMPARE(jar.snapshot(), (QList<QByteArray>{"a 19999", "b 19999"}));
        jar.clear();
        QVERIFY(jar.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSessionCookies)
#include "test_session_cookies.moc"
