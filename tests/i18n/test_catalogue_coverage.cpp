// Every catalogue passes `msgfmt --check`; every text identifier used in the code has an entry
// in every catalogue of its program; the Spanish catalogues hold exactly the built-in texts.
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include "i18n/catalogue.h"

namespace {
const QString kSource = QStringLiteral(VELMORA_SOURCE_DIR);

// The program catalogue (file name without language) that holds a key.
QString catalogueFor(const QString& key) {
    if (key.startsWith("trvprogress.")) return "trvprogress";
    if (key.startsWith("vlxupdate.") || key.startsWith("tform1.") || key.startsWith("autoupdate."))
        return "vlx";
    return "Trelvan";
}

// The value of adjacent C++ string literals such as  "a\"b" "c\n".
QString decodeLiterals(const QString& group) {
    static const QRegularExpression literal("\"((?:[^\"\\\\]|\\\\.)*)\"");
    QString out;
    for (auto m = literal.globalMatch(group); m.hasNext();) {
        const QString body = m.next().captured(1);
        for (qsizetype i = 0; i < body.size(); ++i) {
            if (body[i] != u'\\') {
                out += body[i];
                continue;
            }
            const QChar e = body[++i];
            out += e == u'n'   ? QChar(u'\n')
                   : e == u't' ? QChar(u'\t')
                   : e == u'r' ? QChar(u'\r')
                               : e;
        }
    }
    return out;
}

// Identifiers and built-in texts of the product sources: i18n::Text declarations, formText(...)
// calls and WindowText tables (keyed by the formClass of their file).
QHash<QString, QString> usedTexts() {
    const QString literals = "((?:\"(?:[^\"\\\\]|\\\\.)*\"\\s*)+)";
    const QRegularExpression text(
        QStringLiteral(R"re(i18n::Text\s+\w+\s*\{\s*"([a-z0-9_]+\.[a-z0-9_]+)"\s*,\s*)re") +
        literals + "\\}");
    const QRegularExpression form(
        QStringLiteral(R"re(formText\(\s*"(\w+)"\s*,\s*"(\w+)"\s*,\s*"(\w+)"\s*,\s*)re") +
        literals + "\\)");
    const QRegularExpression windowText(
        QStringLiteral(R"re(WindowText\{\s*"(\w+)"\s*,\s*"(\w+)"\s*,\s*)re") + literals + "\\}");
    const QRegularExpression formClass(QStringLiteral(R"re(formClass\s*=\s*"(\w+)")re"));
    QHash<QString, QString> texts;
    for (const char* dir : {"trelvan", "vlx", "autoupdate", "platform", "i18n"}) {
        QDirIterator it(kSource + u'/' + QLatin1String(dir), {"*.h", "*.cpp"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly)) continue;
            const QString src = QString::fromUtf8(f.readAll());
            for (auto m = text.globalMatch(src); m.hasNext();) {
                const auto match = m.next();
                texts.insert(match.captured(1), decodeLiterals(match.captured(2)));
            }
            for (auto m = form.globalMatch(src); m.hasNext();) {
                const auto match = m.next();
                texts.insert((match.captured(1) + '.' + match.captured(2) + '.' + match.captured(3))
                                 .toLower(),
                             decodeLiterals(match.captured(4)));
            }
            const QString cls = formClass.match(src).captured(1);
            for (auto m = windowText.globalMatch(src); m.hasNext();) {
                const auto match = m.next();
                texts.insert((cls + '.' + match.captured(1) + '.' + match.captured(2)).toLower(),
                             decodeLiterals(match.captured(3)));
            }
        }
    }
    return texts;
}

// Entries left empty on purpose: without a translation the program opens the configured
// service's address, which a fixed text would override.
const QSet<QString> kFollowConfiguration{"frmtest.app_address"};

QStringList shippedCatalogues() {
    return QDir(kSource + "/localization").entryList({"*.po"}, QDir::Files);
}
}  // namespace

class TestCatalogueCoverage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyCatalogueIsValid() {
        const QStringList files = shippedCatalogues();
        QVERIFY(files.contains("Trelvan.en.po"));
        for (const QString& name : files) {
            QProcess p;
            p.start("msgfmt", {"--check", "-o", "/dev/null", kSource + "/localization/" + name});
            QVERIFY(p.waitForFinished(30000));
            QVERIFY2(p.exitCode() == 0,
                     qPrintable(name + ": " + QString::fromUtf8(p.readAllStandardError())));
        }
    }

    // Every identifier of the code has an entry in every shipped catalogue of its program, and
    // the English one translates it (an empty or fuzzy entry would show the Spanish text).
    void everyUsedIdentifierIsInEveryCatalogue() {
        const QHash<QString, QString> used = usedTexts();
        QCOMPARE(used.value("frmtest.conectando"),
                 QString("Conectando..."));  // the scan itself works
        QCOMPARE(used.value("tprefsw.lblhelpurl.caption").count('\n'), 2);
        QCOMPARE(used.value("tform1.btnok.caption"), QString("Actualizar"));
        QStringList missing;
        for (const QString& file : shippedCatalogues()) {
            const QString program = file.section('.', 0, 0);
            const QStringList keyList = i18n::catalogueKeys(kSource + "/localization/" + file);
            const QSet<QString> keys(keyList.begin(), keyList.end());
            i18n::Catalogue translated;
            QVERIFY(translated.merge(kSource + "/localization/" + file));
            for (auto it = used.cbegin(); it != used.cend(); ++it) {
                if (catalogueFor(it.key()) != program) continue;
                if (!keys.contains(it.key()))
                    missing << file + ": no entry for " + it.key();
                else if (file.endsWith(".en.po") && !translated.contains(it.key()) &&
                         !kFollowConfiguration.contains(it.key()))
                    missing << file + ": no English text for " + it.key();
            }
        }
        QVERIFY(shippedCatalogues().contains("Trelvan.es.po"));
        missing.sort();
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join('\n')));
    }

    // A Spanish desktop shows exactly the built-in texts: every entry of a Spanish catalogue
    // holds the built-in text of its identifier (scripts/update-catalogues writes them).
    void spanishCataloguesHoldTheBuiltInTexts() {
        const QHash<QString, QString> used = usedTexts();
        QStringList wrong;
        for (const QString& file : shippedCatalogues()) {
            if (!file.endsWith(".es.po")) continue;
            i18n::Catalogue es;
            QVERIFY(es.merge(kSource + "/localization/" + file));
            for (const QString& key : i18n::catalogueKeys(kSource + "/localization/" + file)) {
                if (kFollowConfiguration.contains(key)) {
                    if (es.contains(key)) wrong << file + ": " + key + " must stay empty";
                } else if (!used.contains(key))
                    wrong << file + ": " + key + " is used nowhere";
                else if (!es.contains(key))
                    wrong << file + ": " + key + " is empty or fuzzy";
                else if (es.translate(key, {}) != used.value(key))
                    wrong << file + ": " + key + " shows \"" + es.translate(key, {}) +
                                 "\", built-in \"" + used.value(key) + '"';
            }
        }
        wrong.sort();
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
    }
};

QTEST_GUILESS_MAIN(TestCatalogueCoverage)
#include "test_catalogue_coverage.moc"
