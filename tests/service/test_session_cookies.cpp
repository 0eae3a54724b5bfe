/*
 * Tests the cookie jar in two forms: SessionCookies as an object shared between threads, and
 * applySetCookies and cookieHeaderValue as functions over plain lists of jar lines. Such a line
 * has seven tab-separated fields: domain, a flag, path, secure flag, expiry in seconds, name and
 * value, with #HttpOnly_ put before the domain of an HttpOnly cookie. The current time is passed
 * in as 1000, so no expiry result depends on the clock.
 */
#include <QTest>
#include <atomic>
#include <thread>

#include "trelvan/service/session_cookies.h"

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
                // Three cookies and then two with the same number, so the length of the list
                // changes along with its contents. The last set left behind is the pair numbered
                // 19999.
                jar.replace({"a " + n, "b " + n, "c " + n});
                jar.replace({"a " + n, "b " + n});
            }
            stop = true;
        });
        int mixtures = 0, reads = 0;
        while (!stop) {
            const QList<QByteArray> set = jar.snapshot();
            ++reads;
            // mid(2) drops the letter and the blank, so "a 17" gives "17", which every other
            // cookie of the copy must share. value(0) gives an empty array for an empty list,
            // where at(0) would be out of range.
            const QByteArray n = set.value(0).mid(2);
            for (const QByteArray& c : set)
                if (c.mid(2) != n) ++mixtures;
        }
        // Joined before the first check: a failing QVERIFY returns from the function, and
        // destroying a thread that is still joinable ends the program.
        writer.join();
        // With no copy taken, zero mixtures would prove nothing.
        QVERIFY(reads > 0);
        QCOMPARE(mixtures, 0);
        QCOMPARE(jar.snapshot(), (QList<QByteArray>{"a 19999", "b 19999"}));
        jar.clear();
        QVERIFY(jar.isEmpty());
    }

    // What an answer's Set-Cookie headers do to the jar (host "h.test", now = 1000).
    void applySetCookies_data() {
        QTest::addColumn<QByteArrayList>("jar");
        QTest::addColumn<QByteArrayList>("setCookies");
        QTest::addColumn<QByteArrayList>("after");
        const QByteArray old = "h.test\tFALSE\t/\tFALSE\t0\tsid\told";
        const QByteArray a = "h.test\tFALSE\t/\tFALSE\t0\ta\t1";
        QTest::newRow("new cookie keeps its attributes")
            << QByteArrayList() << QByteArrayList{"sid=abc; Path=/es/GQ2.ashx; Secure; HttpOnly"}
            << QByteArrayList{"#HttpOnly_h.test\tFALSE\t/es/GQ2.ashx\tTRUE\t0\tsid\tabc"};
        // Both sid lines go and one new line stands where the first of them was. The row also
        // covers blanks around name and value, lower-case attribute names and the leading dot of
        // the domain, which is not stored.
        QTest::newRow("same name replaced in place, whatever its path")
            << QByteArrayList{a, old, "h.test\tFALSE\t/x/\tFALSE\t0\tsid\tother"}
            << QByteArrayList{" sid = new ; path=/other/ ; domain=.velmora.es"}
            << QByteArrayList{a, "velmora.es\tFALSE\t/other/\tFALSE\t0\tsid\tnew"};
        QTest::newRow("Max-Age 0 removes")
            << QByteArrayList{old, a} << QByteArrayList{"sid=; Max-Age=0"} << QByteArrayList{a};
        QTest::newRow("Expires in the past removes")
            << QByteArrayList{old} << QByteArrayList{"sid=x; Expires=Thu, 01 Jan 1970 00:00:10 GMT"}
            << QByteArrayList();
        // Max-Age wins: 1000 + 60 = 1060, although the Expires beside it is second 10 and would
        // remove the cookie. A date that cannot be read leaves expiry 0, a cookie without an end
        // time.
        QTest::newRow("lifetimes: Max-Age before Expires")
            << QByteArrayList()
            << QByteArrayList{"m=1; Max-Age=60; Expires=Thu, 01 Jan 1970 00:00:10 GMT",
                              "e=2; expires=Wed, 21 Oct 2037 07:28:00 GMT",
                              "bad=3; Expires=someday"}
            << QByteArrayList{"h.test\tFALSE\t/\tFALSE\t1060\tm\t1",
                              "h.test\tFALSE\t/\tFALSE\t2139722880\te\t2",
                              "h.test\tFALSE\t/\tFALSE\t0\tbad\t3"};
        // A tab inside a value would add an eighth field to the jar line. The rejected "sid=\x01"
        // must also leave the stored sid alone, not remove it.
        QTest::newRow("no name, no pair, control characters: nothing changes")
            << QByteArrayList{old} << QByteArrayList{"=x", "novalue", "t=a\tb", "sid=\x01"}
            << QByteArrayList{old};
    }
    void applySetCookies() {
        QFETCH(QByteArrayList, jar);
        QFETCH(QByteArrayList, setCookies);
        QFETCH(QByteArrayList, after);
        QCOMPARE(service::applySetCookies(jar, setCookies, "h.test", 1000), after);
    }

    // Every cookie of the jar is sent, whatever its path, domain or Secure flag; only an expired
    // one stays home. A service that sets cookies without end does not grow the jar without end.
    void wholeJarIsSent() {
        // Expiry 0 means no end, 999 is just past at time 1000, and 5000 is still ahead. The line
        // without fields is skipped, and the value "=4=" keeps its own equals signs, giving
        // "d==4=".
        const QByteArrayList jar{"h.test\tFALSE\t/es/GQ2.ashx\tFALSE\t0\ta\t1",
                                 "#HttpOnly_other.test\tFALSE\t/\tTRUE\t0\tb\t2",
                                 "h.test\tFALSE\t/\tFALSE\t999\tgone\tx", "not a cookie line",
                                 "h.test\tFALSE\t/\tFALSE\t5000\td\t=4="};
        QCOMPARE(service::cookieHeaderValue(jar, 1000), QByteArray("a=1; b=2; d==4="));
        QCOMPARE(service::cookieHeaderValue({}, 1000), QByteArray());

        QByteArrayList many;
        for (int i = 0; i < 100; ++i) many << "c" + QByteArray::number(i) + "=v";
        const QByteArrayList capped = service::applySetCookies({}, many, "h.test", 1000);
        // The cap keeps the earliest cookies: c0 is still first in the check below, so later ones
        // were turned away and did not push it out.
        QCOMPARE(capped.size(), service::kMaxCookies);
        // A cookie already in the full jar is still replaced.
        QVERIFY(service::applySetCookies(capped, {"c0=new"}, "h.test", 1000)
                    .first()
                    .endsWith("\tc0\tnew"));
        // An oversized cookie is dropped whole, not cut to fit.
        QCOMPARE(
            service::applySetCookies({}, {"big=" + QByteArray(5000, 'x')}, "h.test", 1000).size(),
            0);
    }
};

// No window is needed, so the test runs with a QCoreApplication. The .moc include must follow the
// class because its Q_OBJECT stands in a .cpp file.
QTEST_GUILESS_MAIN(TestSessionCookies)
#include "test_session_cookies.moc"
