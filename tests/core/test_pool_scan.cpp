// Which PDFs of the printer's pool folder join the queue, in which order, and when the folder is
// looked at again; and the pool folder read from disk (links, folders, hidden files).
#include <QtTest>

#include "trelvan/core/pool_scan.h"

using trelvan::PoolEntry;
// Lets QTest carry lists of PoolEntry through its data columns. The macro has to stand outside any
// namespace, hence the qualified name.
Q_DECLARE_METATYPE(trelvan::PoolEntry)

namespace {
// A fixed present, in milliseconds since the epoch, makes every age below exact and independent of
// the real clock.
constexpr qint64 kNow = 1'800'000'000'000;
constexpr qint64 kSettle = trelvan::kPoolSettleMs;
// The trailing slash is needed: full paths are built by plain concatenation of folder and name.
const QString kDir = "/home/ana/.config/Velmora/Trelvan/pool/";

// Takes an age instead of a time: 60000 means modified one minute before kNow, and a negative age
// puts the file in the future. The defaults describe an ordinary file with content.
PoolEntry pdf(const QString& name, qint64 ageMs, qint64 size = 5000, bool regular = true) {
    return PoolEntry{name, regular, size, kNow - ageMs};
}
}  // namespace

class TestPoolScan : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void scan_data() {
        QTest::addColumn<QList<PoolEntry>>("entries");
        QTest::addColumn<QStringList>("known");
        QTest::addColumn<QStringList>("ready");
        // Milliseconds until the folder should be looked at again, or -1 when no file is waiting
        // to settle.
        QTest::addColumn<qint64>("recheck");

        QTest::newRow("empty folder")
            << QList<PoolEntry>{} << QStringList{} << QStringList{} << qint64(-1);
        // Ages of an hour, a minute and 20 seconds give c, b, a. The youngest must already count
        // as settled, so this row holds only while kPoolSettleMs is at most 20000; the row with a
        // 7-second-old file needs it above 7000.
        QTest::newRow("oldest first, whatever the listing order")
            << QList<PoolEntry>{pdf("b.pdf", 60000), pdf("c.pdf", 3600000), pdf("a.pdf", 20000)}
            << QStringList{} << QStringList{"c.pdf", "b.pdf", "a.pdf"} << qint64(-1);
        QTest::newRow("same time: by name")
            << QList<PoolEntry>{pdf("z.pdf", 60000), pdf("m.pdf", 60000)} << QStringList{}
            << QStringList{"m.pdf", "z.pdf"} << qint64(-1);
        QTest::newRow("already queued or waiting")
            << QList<PoolEntry>{pdf("Carta.pdf", 60000), pdf("Otra.pdf", 60000)}
            << QStringList{"Carta.pdf"} << QStringList{"Otra.pdf"} << qint64(-1);
        // Each entry but one fails for a single reason: a leading dot, another suffix, or not
        // being a regular file. MAYUS.PDF passes because the suffix is matched without regard to
        // case.
        QTest::newRow("only visible regular PDFs")
            << QList<PoolEntry>{pdf(".oculto.pdf", 60000),
                                pdf("notas.txt", 60000),
                                pdf("carpeta.pdf", 60000, 4096, false),
                                pdf(".pdf", 60000),
                                pdf("MAYUS.PDF", 60000),
                                pdf("x.pdf.part", 60000)}
            << QStringList{} << QStringList{"MAYUS.PDF"} << qint64(-1);
        // Once past the settle time an empty file causes no recheck either. While young it still
        // does: otro.pdf below has size 0 and sets the waiting time.
        QTest::newRow("an old empty file is no document")
            << QList<PoolEntry>{pdf("vacio.pdf", 60000, 0)} << QStringList{} << QStringList{}
            << qint64(-1);
        // A PDF still written by the print system, or just handed over, is left for later.
        QTest::newRow("young file waits, the soonest decides")
            << QList<PoolEntry>{pdf("nuevo.pdf", 2000), pdf("otro.pdf", 7000, 0),
                                pdf("viejo.pdf", 60000)}
            << QStringList{} << QStringList{"viejo.pdf"} << kSettle - 7000;
        // The limit is inclusive: an age of exactly kSettle is ready.
        QTest::newRow("just settled") << QList<PoolEntry>{pdf("a.pdf", kSettle)} << QStringList{}
                                      << QStringList{"a.pdf"} << qint64(-1);
        // The age is -50000, and subtracting it as it stands would ask for a wait of kSettle +
        // 50000. The expected wait is kSettle, as for age 0.
        QTest::newRow("clock set back: treated as just written")
            << QList<PoolEntry>{pdf("futuro.pdf", -50000)} << QStringList{} << QStringList{}
            << kSettle;
        // A known file is left out before its age matters; otherwise this one would ask for a
        // recheck after kSettle - 1000.
        QTest::newRow("young but already queued: no recheck")
            << QList<PoolEntry>{pdf("a.pdf", 1000)} << QStringList{"a.pdf"} << QStringList{}
            << qint64(-1);
    }
    void scan() {
        QFETCH(QList<PoolEntry>, entries);
        QFETCH(QStringList, known);
        QFETCH(QStringList, ready);
        QFETCH(qint64, recheck);
        QSet<QString> knownPaths;
        // Known files are passed as full paths while entries hold bare names, so scanPool must
        // join folder and name before it compares.
        for (const QString& k : known) knownPaths.insert(kDir + k);
        const trelvan::PoolScan got = trelvan::scanPool(kDir, entries, knownPaths, kNow);
        QStringList want;
        for (const QString& r : ready) want.append(kDir + r);
        QCOMPARE(got.ready, want);
        QCOMPARE(got.recheckMs, recheck);
    }

    // The folder as the system shows it: a link to a PDF elsewhere is no PDF of the pool.
    void readsTheFolderWithoutFollowingLinks() {
        QTemporaryDir tmp;
        const QString dir = tmp.path() + "/";
        // A folder with a PDF name, so that only its kind can keep it out of the queue.
        QVERIFY(QDir().mkdir(dir + "sub.pdf"));
        QFile doc(dir + "Carta.pdf");
        QVERIFY(doc.open(QIODevice::WriteOnly));
        doc.write("%PDF-1.7\n");
        doc.close();
        // The link's target is a settled PDF; if links were followed, enlace.pdf would be ready as
        // well.
        QVERIFY(QFile::link(dir + "Carta.pdf", dir + "enlace.pdf"));
        const QDateTime old = QDateTime::currentDateTime().addSecs(-600);
        // Setting the time needs an open file, and this must come after the write, which would
        // renew it. ReadWrite keeps the content, whereas WriteOnly alone would truncate the file
        // to an empty one, which does not qualify.
        QVERIFY(doc.open(QIODevice::ReadWrite));
        QVERIFY(doc.setFileTime(old, QFileDevice::FileModificationTime));
        doc.close();
        const QList<PoolEntry> entries = trelvan::readPoolEntries(dir);
        // The reader reports the folder and the link along with the PDF; leaving them out is the
        // work of scanPool.
        QCOMPARE(entries.size(), 3);
        // The real clock is used here because the file's time comes from the disk, not from kNow.
        const trelvan::PoolScan got =
            trelvan::scanPool(dir, entries, {}, QDateTime::currentDateTime().toMSecsSinceEpoch());
        QCOMPARE(got.ready, QStringList{dir + "Carta.pdf"});
        // A folder that does not exist reads as an empty one.
        QVERIFY(trelvan::readPoolEntries(dir + "missing/").isEmpty());
        QCOMPARE(trelvan::pickedUpNames({dir + "Carta.pdf", dir + "Factura (2).pdf"}),
                 QString("Carta.pdf, Factura (2).pdf"));
    }
};

QTEST_GUILESS_MAIN(TestPoolScan)
#include "test_pool_scan.moc"
