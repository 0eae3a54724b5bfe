/*
 * Checks how .po catalogues turn into the texts a program shows, using small files written to a
 * temporary folder. A unit's entries are merged from the English file and then from the detected
 * language into the shared Catalogue::strings(), and i18n::tr() looks keys up there, giving back
 * the built-in text when there is no usable entry. The language mapping and a damaged file are
 * checked separately.
 */
#include <QTemporaryDir>
#include <QTest>

#include "i18n/catalogue.h"
#include "platform/paths.h"

using i18n::Catalogue;

class TestCatalogue : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Puts the header entry that declares UTF-8 before the body, so that callers write only the
    // entries they test.
    void write(const QString& name, const QByteArray& body) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n" + body);
    }

private Q_SLOTS:
    // Qt Test calls init() before each test function and each data row, so no row sees strings
    // that an earlier one loaded.
    void init() { Catalogue::strings().clear(); }

    void languageFromEnglishName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("code");
        QTest::newRow("spanish") << "Spanish"
                                 << "es";
        QTest::newRow("english") << "English"
                                 << "en";
        // A language other than Spanish or English gives an empty code, the same value the
        // "french" row of orderAndKeys_data() uses.
        QTest::newRow("french") << "French"
                                << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void languageFromEnglishName() {
        QFETCH(QString, name);
        QFETCH(QString, code);
        QCOMPARE(platform::languageCodeFromEnglishName(name), code);
    }

    // Fallback first, then the detected language; only the unit's own entries; fuzzy and empty
    // translations ignored; both key styles (msgctxt and the "#:" reference).
    void orderAndKeys_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("conectando");
        QTest::addColumn<QString>("cancelar");
        QTest::newRow("spanish") << "es"
                                 << "Conectando (es)"
                                 << "Cancel";
        QTest::newRow("english") << "en"
                                 << "Connecting"
                                 << "Cancel";
        QTest::newRow("french") << ""
                                << "Connecting"
                                << "Cancel";
        // No T.de.po is written, so the English texts have to remain.
        QTest::newRow("missing language file") << "de"
                                               << "Connecting"
                                               << "Cancel";
    }
    void orderAndKeys() {
        QFETCH(QString, language);
        QFETCH(QString, conectando);
        QFETCH(QString, cancelar);
        write("T.en.po",
              "msgctxt \"frmtest.conectando\"\nmsgid \"Conectando...\"\nmsgstr \"Connecting\"\n\n"
              "#: frmtest.cancelar\nmsgid \"Cancelar\"\nmsgstr \"Cancel\"\n\n"
              "#, fuzzy\nmsgctxt \"frmtest.error\"\nmsgid \"Error\"\nmsgstr \"Fuzzy\"\n\n"
              "msgctxt \"otherunit.x\"\nmsgid \"X\"\nmsgstr \"Other\"\n");
        // The later file replaces "Connecting" with "Conectando (es)", but its empty msgstr for
        // cancelar must leave "Cancel" in place.
        write("T.es.po",
              "msgctxt \"frmtest.conectando\"\nmsgid \"Conectando...\"\nmsgstr \"Conectando "
              "(es)\"\n\n"
              "msgctxt \"frmtest.cancelar\"\nmsgid \"Cancelar\"\nmsgstr \"\"\n");
        i18n::loadUnitStrings(dir.filePath("T.%s.po"), "frmtest", language);
        QCOMPARE(i18n::tr({"frmtest.conectando", "Conectando..."}), conectando);
        QCOMPARE(i18n::tr({"frmtest.cancelar", "Cancelar"}), cancelar);
        QCOMPARE(i18n::tr({"frmtest.error", "Error"}), QString("Error"));
        QVERIFY(!Catalogue::strings().contains("otherunit.x"));
    }

    void missingOrDamagedFileChangesNothing() {
        write("bad.po", "msgid \"unterminated\nmsgstr");
        Catalogue c;
        QVERIFY(!c.merge(dir.filePath("nothere.po")));
        // Only the effect is checked, not the result of merge(): the lookup still returns the text
        // passed in.
        c.merge(dir.filePath("bad.po"));
        QCOMPARE(c.translate("frmtest.x", QString::fromUtf8("Atención")),
                 QString::fromUtf8("Atención"));
    }
};

QTEST_GUILESS_MAIN(TestCatalogue)
#include "test_catalogue.moc"
