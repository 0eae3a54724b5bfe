/*
 * Drives ConfigStore against a real trelvan.dat in a temporary folder and judges the result by the
 * raw bytes on disk or by a second store loaded from them. Each test starts with no file, because
 * init() removes it; a test that needs content writes it first and then calls loaded(). A store
 * has to be loaded before it can save, so loaded() runs the full opening sequence and most tests
 * go through it. The byte checks spell out CRLF line ends, so a change in how lines are written
 * shows up here.
 */
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "trelvan/config/config_store.h"

using trelvan::ConfigStore;

// Lets ConfigKey travel in a QVariant, which the "key" column of namedKeys_data() and QFETCH need.
Q_DECLARE_METATYPE(trelvan::ConfigKey)

namespace {
// A missing file and an empty one both come back as an empty array. Nothing is opened in text
// mode, so CRLF reaches the tests unchanged.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// Opening write-only truncates, so data becomes the whole content of the file. A failed QVERIFY
// marks the test failed but returns from this helper alone.
void writeAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}
QStringList keysOf(const QByteArray& file) {
    QStringList keys;
    for (const QByteArray& line : file.split('\n')) {
        const int eq = line.indexOf('=');
        // Section headers, blank lines and comments without '=' are passed over, as is a line that
        // begins with '='. "t=42" gives "t"; the '\r' left by the split is in the value part and
        // does no harm.
        if (eq > 0) keys << QString::fromUtf8(line.left(eq));
    }
    return keys;
}
}  // namespace

class TestConfigStore : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString path;

    // With no file on disk the store still loads, holds the defaults and may be saved afterwards.
    ConfigStore loaded() {
        ConfigStore s;
        s.setFileName(path);
        s.setActive(true);
        s.load();
        return s;
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and before each row of a data-driven one, so no
    // row sees the file of the previous row.
    void init() {
        path = dir.filePath("trelvan.dat");
        QFile::remove(path);
    }

    void firstSaveWritesEveryKeyInOrder() {
        ConfigStore s = loaded();
        QCOMPARE(s.value("t"), QString("0"));
        QCOMPARE(s.value("u"), QString("none"));
        s.setPlacement({50, 60, "wsNormal"});
        QVERIFY(s.save());
        const QByteArray file = readAll(path);
        QVERIFY(file.startsWith("[config]\r\n"));
        QVERIFY(!file.startsWith("\xEF\xBB\xBF"));
        // The three placement lines come ahead of the stored keys.
        QStringList expected{"TrvW_Left", "TrvW_Top", "TrvW_WindowState"};
        expected << ConfigStore::storedKeys();
        QCOMPARE(keysOf(file), expected);
        // The list is spelled out because the expected value above is itself built from
        // storedKeys(); a key dropped or moved there would pass the earlier comparison.
        QCOMPARE(ConfigStore::storedKeys(),
                 QStringList({"q", "p", "g", "n", "m", "f", "u", "c", "ch", "v", "mn", "x", "t",
                              "lf", "prxusr", "prxpss", "fsel"}));
        // The default of "ch" is a single space, which has to survive writing without being
        // trimmed.
        QVERIFY(file.contains("\r\nch= \r\n"));
        QVERIFY(file.contains("\r\nTrvW_Left=50\r\n"));
    }

    // Each named key reads and writes its own line of the file, with its own default.
    void namedKeys_data() {
        QTest::addColumn<trelvan::ConfigKey>("key");
        QTest::addColumn<QString>("fileKey");
        QTest::addColumn<QString>("fallback");
        using K = trelvan::ConfigKey;
        QTest::newRow("q") << K::KeptQ << "q"
                           << "b";
        QTest::newRow("p") << K::LinkDevice << "p"
                           << "-1";
        QTest::newRow("g") << K::LongFiller << "g"
                           << "g";
        QTest::newRow("n") << K::KeptN << "n"
                           << "";
        QTest::newRow("m") << K::Email << "m"
                           << "";
        QTest::newRow("f") << K::BalloonPending << "f"
                           << "-1";
        QTest::newRow("u") << K::AppUrl << "u"
                           << "none";
        QTest::newRow("c") << K::Aes << "c"
                           << "0";
        QTest::newRow("ch") << K::AesPassword << "ch"
                            << " ";
        QTest::newRow("v") << K::CheckUpdates << "v"
                           << "-1";
        QTest::newRow("mn") << K::Minimized << "mn"
                            << "0";
        QTest::newRow("x") << K::ShortFiller << "x"
                           << "000";
        QTest::newRow("t") << K::DeviceId << "t"
                           << "0";
        QTest::newRow("lf") << K::TargetFolder << "lf"
                            << "";
        QTest::newRow("prxusr") << K::ProxyUser << "prxusr"
                                << "";
        QTest::newRow("prxpss") << K::ProxyPassword << "prxpss"
                                << "";
        QTest::newRow("fsel") << K::ChosenFolder << "fsel"
                              << "";
        // The one row whose key is not in storedKeys(); namedKeys() leaves it before the writing
        // half.
        QTest::newRow("wu") << K::WebUrl << "wu"
                            << "";
    }
    void namedKeys() {
        QFETCH(trelvan::ConfigKey, key);
        QFETCH(QString, fileKey);
        QFETCH(QString, fallback);
        QCOMPARE(ConfigStore::fileKey(key), fileKey);
        QCOMPARE(ConfigStore::defaultValue(key), fallback);
        // Defaults can be asked for by enum or by file key, and both ways have to agree.
        QCOMPARE(ConfigStore::defaultValue(fileKey), fallback);
        writeAll(path, "[config]\r\n" + fileKey.toUtf8() + "=from the file\r\n");
        ConfigStore s = loaded();
        QCOMPARE(s.value(key), QString("from the file"));
        if (key == trelvan::ConfigKey::WebUrl) return;  // read only (wuIsNeverAdded)
        // A store with no file name and no load answers with the default, so the text read above
        // can only have come from the file.
        QCOMPARE(ConfigStore().value(key), fallback);
        s.setValue(key, "changed");
        QVERIFY(s.save());
        // The leading line break ties the match to the start of a line; without it "n=changed"
        // would also be found inside "mn=changed".
        QVERIFY(readAll(path).contains("\r\n" + fileKey.toUtf8() + "=changed\r\n"));
    }

    void existingFileKeepsUnknownKeysSectionsAndOrder() {
        writeAll(path,
                 "; made by hand\r\n[other]\r\na=1\r\n\r\n[config]\r\nt=42\r\nzz=keep "
                 "me\r\nm=ana@example.com\r\nwu=http://web.test\r\n");
        ConfigStore s = loaded();
        QCOMPARE(s.value("t"), QString("42"));
        QCOMPARE(s.value("wu"), QString("http://web.test"));
        s.setValue("m", QString::fromUtf8("añá@example.com"));
        QVERIFY(s.save());
        const QByteArray file = readAll(path);
        QVERIFY(file.startsWith("; made by hand\r\n[other]\r\na=1\r\n"));
        const QStringList keys = keysOf(file);
        // The first five keys keep their file order: "a" from [other], then the four of [config],
        // with "zz" unknown to the store. Missing keys are added after them.
        QCOMPARE(keys.mid(0, 5), QStringList({"a", "t", "zz", "m", "wu"}));
        // With 17 stored keys this is 5 + 17 - 2 = 20. "wu" is not a stored key, so it is not
        // subtracted, and no placement lines are expected since none was set.
        QCOMPARE(keys.size(), 5 + ConfigStore::storedKeys().size() - 2);  // t and m were there
        QVERIFY(file.contains(QString::fromUtf8("m=añá@example.com\r\n").toUtf8()));
        QVERIFY(file.contains("zz=keep me\r\n"));
        QCOMPARE(loaded().value("m"), QString::fromUtf8("añá@example.com"));
    }

    // Editors may put a byte-order mark (some one per save) before the first line: the section
    // is still recognised, and the store writes none back.
    void byteOrderMarksBeforeTheFirstLine() {
        for (const QByteArray& marks :
             {QByteArray("\xEF\xBB\xBF"), QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF")}) {
            writeAll(path, marks + "[config]\r\nt=42\r\n");
            ConfigStore s = loaded();
            QCOMPARE(s.value("t"), QString("42"));
            QVERIFY(s.save());
            const QByteArray file = readAll(path);
            QVERIFY(file.startsWith("[config]\r\nt=42\r\n"));
        }
    }

    void wuIsNeverAdded() {
        ConfigStore s = loaded();
        QVERIFY(s.save());
        QVERIFY(!keysOf(readAll(path)).contains("wu"));
    }

    // Saving defaults over a file that was not read would lose its t=77, so save() has to refuse
    // and leave the bytes as they were.
    void saveBeforeLoadDoesNothing() {
        writeAll(path, "[config]\r\nt=77\r\n");
        ConfigStore s;
        s.setFileName(path);
        s.setActive(true);
        QVERIFY(!s.save());
        QCOMPARE(readAll(path), QByteArray("[config]\r\nt=77\r\n"));
    }

    void twoSavesDifferOnlyInFillers() {
        ConfigStore s = loaded();
        s.setValue("g", ConfigStore::hexFiller(99));
        s.setValue("x", ConfigStore::hexFiller(20));
        QVERIFY(s.save());
        const QByteArray first = readAll(path);
        s.setValue("g", ConfigStore::hexFiller(99));
        s.setValue("x", ConfigStore::hexFiller(20));
        QVERIFY(s.save());
        const QByteArray second = readAll(path);
        const QList<QByteArray> a = first.split('\n'), b = second.split('\n');
        // Equal line counts make the comparison by index below valid.
        QCOMPARE(a.size(), b.size());
        QStringList differing;
        for (int i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) differing << QString::fromUtf8(a[i].left(a[i].indexOf('=')));
        // The names come out in file order, "g" before "x". Both must be there, so two calls of
        // hexFiller() have to give different text.
        QCOMPARE(differing, QStringList({"g", "x"}));
        const QString g = loaded().value("g");
        QCOMPARE(g.size(), 99);
        QVERIFY(QRegularExpression("^[0-9A-F]+$").match(g).hasMatch());
    }

    void saveReplacesTheFileAtomically() {
        ConfigStore s = loaded();
        QVERIFY(s.save());
        // No temporary file is left behind and the folder holds just the configuration.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"trelvan.dat"}));
    }

    void readBool_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");  // -1 unreadable, 0 false, 1 true
        QTest::newRow("-1") << "-1" << 1;
        QTest::newRow("0") << "0" << 0;
        QTest::newRow("7") << "7" << 1;
        QTest::newRow("TRUE") << "TRUE" << 1;
        QTest::newRow("False") << "False" << 0;
        QTest::newRow("yes") << "yes" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void readBool() {
        QFETCH(QString, text);
        QFETCH(int, expected);
        const auto v = ConfigStore::readBool(text);
        // Folds the optional into the table's int: no value becomes -1. The text "-1" is something
        // else, a readable true that gives 1.
        QCOMPARE(v.has_value() ? int(*v) : -1, expected);
    }

    void valuesCannotInjectLines() {
        ConfigStore s = loaded();
        // Written out as it stands, this value would add a line "t=999" to the file; the reloaded
        // store must still give the default "0" for t.
        s.setValue("m", "a@b.c\r\nt=999");
        QVERIFY(s.save());
        QCOMPARE(loaded().value("t"), QString("0"));
    }
};

QTEST_GUILESS_MAIN(TestConfigStore)
#include "test_config_store.moc"
