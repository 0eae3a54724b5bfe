// A run of uploads: waiting files start when a connection completes, the queue list is shown
// while a file waits that nothing else shows, and one balloon reports a run.
#include <QtTest>

#include "trelvan/core/upload_run.h"

using trelvan::UploadBalloon;

// Qt Test runs a slot once for each row that its _data partner adds. QFETCH finds a column by name
// and needs the type given to addColumn, so a renamed column has to change in both places. The
// first two tests hand the row's values to free functions; the last one drives an UploadRun object
// through two runs.
class TestUploadRun : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startOnConnect_data() {
        QTest::addColumn<int>("queued");
        QTest::addColumn<bool>("uploadRunning");
        QTest::addColumn<bool>("openingRunning");
        QTest::addColumn<bool>("start");
        QTest::newRow("a file waits") << 1 << false << false << true;
        QTest::newRow("several wait") << 3 << false << false << true;
        QTest::newRow("nothing waits") << 0 << false << false << false;
        QTest::newRow("an upload runs") << 2 << true << false << false;
        // Two files wait and no upload runs, yet nothing is started: openingRunning alone is
        // enough to hold the start back.
        QTest::newRow("a restore opened a session for them") << 2 << false << true << false;
    }
    void startOnConnect() {
        QFETCH(int, queued);
        QFETCH(bool, uploadRunning);
        QFETCH(bool, openingRunning);
        QFETCH(bool, start);
        QCOMPARE(trelvan::startWaitingUploadOnConnect(queued, uploadRunning, openingRunning),
                 start);
    }

    void queueList_data() {
        QTest::addColumn<int>("queued");
        QTest::addColumn<bool>("uploading");
        QTest::addColumn<bool>("shown");
        QTest::newRow("empty") << 0 << false << false;
        // The count includes the file in transfer. One queued with uploading set leaves none
        // waiting, so the list stays hidden; one queued without it, as in the next row, is a
        // waiting file and shows the list.
        QTest::newRow("one, being uploaded") << 1 << true << false;
        QTest::newRow("one waits, reconnect view") << 1 << false << true;
        QTest::newRow("two, uploading") << 2 << true << true;
    }
    void queueList() {
        QFETCH(int, queued);
        QFETCH(bool, uploading);
        QFETCH(bool, shown);
        QCOMPARE(trelvan::queueListShown(queued, uploading), shown);
    }

    void balloon_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        QTest::newRow("one file") << QStringList{"a.pdf"} << QStringList{"Facturas"} << 1 << "a.pdf"
                                  << "Facturas";
        QTest::newRow("one file, no folder chosen")
            << QStringList{"a.pdf"} << QStringList{""} << 1 << "a.pdf"
            << "";
        // The count is the number of archived() calls, here 6, and the folder is still named
        // because all six calls passed the same one.
        QTest::newRow("six to one folder")
            << QStringList{"1", "2", "3", "4", "5", "6"}
            << QStringList{"Facturas", "Facturas", "Facturas", "Facturas", "Facturas", "Facturas"}
            << 6 << ""
            << "Facturas";
        QTest::newRow("folder changed on the way")
            << QStringList{"1", "2"} << QStringList{"Facturas", "Otros"} << 2 << ""
            << "";
    }
    void balloon() {
        QFETCH(QStringList, names);
        QFETCH(QStringList, folders);
        QFETCH(int, count);
        QFETCH(QString, name);
        QFETCH(QString, folder);
        trelvan::UploadRun run;
        QVERIFY(!run.end());  // nothing archived: no balloon
        // Both lists are indexed by the length of names, so a row needs one folder for each name.
        for (int i = 0; i < names.size(); ++i) run.archived(names[i], folders[i]);
        const std::optional<UploadBalloon> balloon = run.end();
        // QVERIFY returns from the test when it fails, which keeps the next line from
        // dereferencing an empty optional.
        QVERIFY(balloon);
        // The parentheses around the expected value are needed: the preprocessor would otherwise
        // take the commas inside the braces as separators between macro arguments.
        QCOMPARE(*balloon, (UploadBalloon{count, name, folder}));
        QVERIFY(!run.end());         // one balloon per run
        run.archived("z", "Otros");  // the next run starts afresh
        QCOMPARE(*run.end(), (UploadBalloon{1, "z", "Otros"}));
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestUploadRun)
#include "test_upload_run.moc"
