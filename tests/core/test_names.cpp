// File names as the user meets them: the order a folder's files are listed in, and long names
// shortened so that similar ones stay apart.
#include <QtTest>

#include "trelvan/core/name_elision.h"
#include "trelvan/core/name_order.h"

using namespace trelvan;

namespace {

// One character, one unit of width: what fits in `room` characters.
std::function<bool(const QString&)> room(int chars) {
    // Captures the limit by value, so the returned function stays valid after this call ends.
    // size() counts UTF-16 units, not visible characters: an emoji takes two of them.
    return [chars](const QString& text) { return text.size() <= chars; };
}

QString informe(int n) {
    // Pads the number to two digits, so 7 becomes 07. From 1 to 99 the names have equal length and
    // differ in those two digits alone, with a long common text on both sides.
    return QString::fromUtf8(
               "Informe trimestral número %1 de las cuentas del ejercicio en la "
               "ventana.pdf")
        .arg(n, 2, 10, QChar('0'));
}

}  // namespace

class TestNames : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nameOrder_data() {
        QTest::addColumn<QStringList>("names");  // in the expected order
        // The expected order follows numeric value and ignores leading zeros: 2, 10, 43, 278,
        // 1495. Plain text order would put nota-0043 first.
        QTest::newRow("numbers as numbers")
            << QStringList{"nota-2", "nota-10", "nota-0043", "nota-0278", "nota-1495"};
        // Byte order would fail here: it puts Banco before acta, and árbol after zeta because its
        // first byte is 0xc3.
        QTest::newRow("case and accents only between alike names")
            << QStringList{"Acta.pdf", "acta.pdf", "árbol.txt", "Banco.txt", "zeta"};
        QTest::newRow("number before letters") << QStringList{"2024 resumen", "a resumen"};
        // The first name spells é as e plus a combining accent, the second as one character. They
        // look alike, so the bytes decide: 0x65 sorts before 0xc3.
        QTest::newRow("one text in two spellings: a fixed order by bytes")
            << QStringList{"cafe\xcc\x81.txt", "caf\xc3\xa9.txt"};
    }
    void nameOrder() {
        QFETCH(QStringList, names);
        std::vector<QByteArray> native;
        // Feeds the names in reverse of the expected order, so an order() that returned its input
        // unchanged would fail on every row. The index is signed so that the loop can end at -1.
        for (qsizetype i = names.size() - 1; i >= 0; --i) native.push_back(names[i].toUtf8());
        QStringList sorted;
        // order() gives positions in native, not names, so each one is looked up there again.
        for (size_t i : NameOrder().order(native)) sorted << QString::fromUtf8(native[i]);
        QCOMPARE(sorted, names);
    }

    void elision_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("neighbours");
        QTest::addColumn<int>("chars");
        QTest::addColumn<QString>("shown");
        QTest::newRow("fits") << "corto.pdf" << QStringList{} << 20 << "corto.pdf";
        // Ten characters, the ellipsis and the four of .pdf fill the 15 exactly.
        QTest::newRow("alone: start and end")
            << "abcdefghij klmnopqrstuvwxyz.pdf" << QStringList{} << 15 << "abcdefghij….pdf";
        // The start reaches through the number: 28 characters, the ellipsis and the 11 of
        // ventana.pdf make 40.
        QTest::newRow("the number after a long common start stays")
            << informe(7) << QStringList{informe(6), informe(8)} << 40
            << QString::fromUtf8("Informe trimestral número 07…ventana.pdf");
        QTest::newRow("difference at the end: the end stays")
            << "Escaneado de la impresora de la oficina 2026-03-14.pdf"
            << QStringList{"Escaneado de la impresora de la oficina 2026-03-13.pdf"} << 30
            << QString::fromUtf8("Escaneado de l…2026-03-14.pdf");
        // The differing 17 is too far in for the start to reach and too far from the end, so it
        // gets a piece of its own: 8 + 1 + 2 + 1 + 8 = 20.
        QTest::newRow("difference far in: start … part … end")
            << "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa 17 bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.pdf"
            << QStringList{"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa 18 bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.pdf"}
            << 20 << QString::fromUtf8("aaaaaaaa…17…bbbb.pdf");
        QTest::newRow("no room") << "abcdefgh" << QStringList{} << 1 << QString::fromUtf8("…");
        // Each emoji is two units. The result uses 5 of the 6 allowed, since the sixth could hold
        // only half of one.
        QTest::newRow("a pair of surrogates is never split")
            << QString::fromUtf8("ab😀😀😀😀😀😀cd") << QStringList{} << 6 << QString::fromUtf8("ab…cd");
    }
    void elision() {
        QFETCH(QString, name);
        QFETCH(QStringList, neighbours);
        QFETCH(int, chars);
        QFETCH(QString, shown);
        QCOMPARE(elideName(name, distinctStart(name, neighbours), room(chars)), shown);
    }

    // Fifty names alike but for a number after their long common start: each shown text, in a
    // row that holds 40 characters, is its own.
    void fiftyAlikeNamesStayApart() {
        QStringList names;
        for (int i = 1; i <= 50; ++i) names << informe(i);
        QSet<QString> shown;
        for (int i = 0; i < 50; ++i) {
            // value() returns an empty string outside the list, so the first and last names get
            // one empty neighbour; names[i - 1] would be out of bounds at 0.
            const QStringList around{names.value(i - 1), names.value(i + 1)};
            const QString text = elideName(names[i], distinctStart(names[i], around), room(40));
            QVERIFY(text.size() <= 40);
            QVERIFY2(text.endsWith("ventana.pdf"), qPrintable(text));
            shown.insert(text);
        }
        // A set drops duplicates, so it reaches 50 only if no two shown texts are equal.
        QCOMPARE(shown.size(), 50);
    }
};

QTEST_GUILESS_MAIN(TestNames)
#include "test_names.moc"
