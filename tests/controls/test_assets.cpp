/*
 * Holds the artwork built into the Qt resources against the list that the assets code gives for
 * it. The list supplies the rows of the size test, and is itself checked for gaps against the
 * resource tree and the README. The remaining tests cover what a size alone does not show:
 * animation, the range of folder numbers and the icon sizes.
 */
#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QMovie>
#include <QSvgRenderer>
#include <QTest>

#include "assets/assets.h"

class TestAssets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every picture exists and comes out at the size its control is laid out for.
    void picturesHaveTheirSizes_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        for (const assets::Picture& p : assets::pictures())
            QTest::newRow(p.path) << QString(p.path) << p.size;
    }
    void picturesHaveTheirSizes() {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        QVERIFY(QFile::exists(path));
        if (path.endsWith(".svg")) QVERIFY(QSvgRenderer(path).isValid());
        const QPixmap pm = assets::picture(path);
        QVERIFY(!pm.isNull());
        QCOMPARE(pm.size(), size);
        // At twice the device pixel ratio an SVG must keep its layout size; for other formats the
        // second picture is not compared.
        const QPixmap hidpi = assets::picture(path, 2.0);
        if (path.endsWith(".svg")) QCOMPARE(hidpi.deviceIndependentSize().toSize(), size);
    }

    // No artwork in the resource is left out of the list, and the README names every path.
    void listAndReadmeAreComplete() {
        const QStringList listed = assets::resourcePaths();
        // Walks the whole resource tree, which also holds what linked libraries register; the two
        // prefixes below leave those out.
        QDirIterator it(":/", QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (it.fileInfo().isDir() || path.startsWith(":/qt-project.org") ||
                path.startsWith(":/qpdf"))
                continue;
            QVERIFY2(listed.contains(path), qPrintable(path));
        }
        // Read from the source tree, so this test needs the sources in place when it runs.
        QFile readme(QString(VELMORA_SOURCE_DIR) + "/assets/README.md");
        QVERIFY(readme.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(readme.readAll());
        for (const QString& path : listed)
            QVERIFY2(text.contains("`" + path + "`"), qPrintable(path));
    }

    void activityIsAnimated() {
        QMovie movie(assets::kActivity);
        QVERIFY(movie.isValid());
        QVERIFY(movie.frameCount() > 1);
    }

    void folderImages() {
        QSet<QString> seen;
        // Four distinct entries, none of them empty, show that each number has its own picture.
        for (int i = 2; i <= 5; ++i) seen << assets::folderImage(i);
        QCOMPARE(seen.size(), 4);
        QVERIFY(!seen.contains(QString()));
        QVERIFY(assets::folderImage(1).isEmpty());
        QVERIFY(assets::folderImage(6).isEmpty());
    }

    void appIconHasEverySize() {
        const QIcon icon = assets::appIcon();
        // QIcon scales pixmaps down but not up, so a missing large size would come back smaller
        // than asked.
        for (int s : {16, 24, 32, 48, 64, 128, 256})
            QCOMPARE(icon.pixmap(QSize(s, s)).size(), QSize(s, s));
    }
};

QTEST_MAIN(TestAssets)
#include "test_assets.moc"
