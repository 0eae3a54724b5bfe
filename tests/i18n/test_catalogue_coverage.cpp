// Every catalogue passes `msgfmt --check`, and every text identifier used in the code has an
// entry in the English catalogue of its program.
#include "i18n/catalogue.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {
const QString kSource = QStringLiteral(VELMORA_SOURCE_DIR);

// Which English catalogue holds a key.
QString catalogueFor(const QString& key) {
    if (key.startsWith("trvprogress.")) return "trvprogress.en.po";
    if (key.startsWith("vlxupdate.") || key.startsWith("tform1.") || key.startsWith("autoupdate."))
        return "vlx.en.po";
    return "Trelvan.en.po";
}

// Identifiers of i18n::Text declarations and formText(...) calls in the product sources.
QSet<QString> usedKeys() {
    static const QRegularExpression text(
        QStringLiteral(R"re(i18n::Text\s+\w+\s*\{\s*"([a-z0-9_]+\.[a-z0-9_]+)")re"));
    static const QRegularExpression form(
        QStringLiteral(R"re(formText\(\s*"(\w+)"\s*,\s*"(\w+)"\s*,\s*"(\w+)")re"));
    QSet<QString> keys;
    for (const char* dir : {"trelvan", "vlx", "autoupdate"}) {
        QDirIterator it(kSource + u'/' + QLatin1String(dir), {"*.h", "*.cpp"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly)) continue;
            const QString src = QString::fromUtf8(f.readAll());
            for (auto m = text.globalMatch(src); m.hasNext();) keys.insert(m.next().captured(1));
            for (auto m = form.globalMatch(src); m.hasNext();) {
                const auto match = m.next();
                keys.insert((match.captured(1) + '.' + match.captured(2) + '.' + match.captured(3)).toLower());
            }
        }
    }
    return keys;
}
}  // namespace

class TestCatalogueCoverage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyCatalogueIsValid() {
        const QStringList files = QDir(kSource + "/localization").entryList({"*.po"}, QDir::Files);
        QVERIFY(files.contains("Trelvan.en.po"));
        for (const QString& name : files) {
            QProcess p;
            p.start("msgfmt", {"--check", "-o", "/dev/null", kSource + "/localization/" + name});
            QVERIFY(p.waitForFinished(30000));
            QVERIFY2(p.exitCode() == 0, qPrintable(name + ": " + QString::fromUtf8(p.readAllStandardError())));
        }
    }

    void everyUsedIdentifierIsTranslated() {
        const QSet<QString> used = usedKeys();
        QVERIFY(used.contains("frmtest.conectando"));  // the scan itself works
        QHash<QString, QSet<QString>> translated;
        QStringList missing;
        for (const QString& key : used) {
            const QString file = catalogueFor(key);
            if (!translated.contains(file)) {
                const QStringList keys = i18n::catalogueKeys(kSource + "/localization/" + file);
                translated.insert(file, QSet<QString>(keys.begin(), keys.end()));
            }
            if (!translated[file].contains(key)) missing << file + ": " + key;
        }
        missing.sort();
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join('\n')));
    }
};

QTEST_GUILESS_MAIN(TestCatalogueCoverage)
#include "test_catalogue_coverage.moc"
