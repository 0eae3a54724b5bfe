// The upload pipeline end to end against the reference service: intake, queue, upload,
// completion, retry, cancel, the pool folder and the queue file.
#include "service_fixture.h"

#include "trelvan/controls/format_size.h"
#include "trelvan/controls/trv_progress.h"

#include <QListView>
#include <QSignalSpy>
#include <QSystemTrayIcon>

namespace {
QByteArray content(int n, char seed) {
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i) b[i] = char(seed + i * 31);
    return b;
}
void writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}
}  // namespace

class TestUpload : public QObject {
    Q_OBJECT

    // A linked, connected main window.
    void connect(ServiceFixture& fx, const QByteArray& extra = {}) {
        fx.writeConfig(fx.config(extra));
        fx.create();
        fx.acceptPreferences(ServiceFixture::kEmail, ServiceFixture::kPassword, true);
        QVERIFY(fx.waitConnected());
        fx.prompter.clear();
    }

private Q_SLOTS:
    void init() { TTrvW::setTrayAvailableOverride(true); }
    void cleanup() { TTrvW::setTrayAvailableOverride(std::nullopt); }

    void threeFilesInQueueOrder() {
        ServiceFixture fx;
        connect(fx);
        QSignalSpy balloons(fx.w(), &TTrvW::balloonShown);
        QStringList paths;
        QList<QByteArray> data;
        for (int i = 0; i < 3; ++i) {
            data << content(i == 1 ? 3 * 1024 * 1024 : 1000 + i, char('a' + i));
            paths << fx.home.filePath(QString::fromUtf8("docs/fichero %1 ñ.bin").arg(i));
            writeFile(paths.last(), data.last());
        }
        fx.w()->FormDropFiles(paths);
        QVERIFY(fx.waitIdle(60000));
        QVERIFY(fx.w()->queue().isEmpty());
        const QStringList files = fx.files();
        QCOMPARE(files.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const QStringList cols = files[i].split('\t');
            QCOMPARE(cols.value(1), QFileInfo(paths[i]).fileName());
            QCOMPARE(cols.value(2).toLongLong(), data[i].size());
            QCOMPARE(cols.value(3), ServiceFixture::sha256(data[i]));
        }
        QCOMPARE(balloons.count(), 3);
        QCOMPARE(balloons[0][1].toString(),
                 QString::fromUtf8("El archivo \"fichero 0 ñ.bin\" se ha subido correctamente a la carpeta \"Bandeja de Entrada\""));
        QCOMPARE(fx.w()->lblInfo->text(), QString::fromUtf8("Archivado fichero 2 ñ.bin"));
        QVERIFY(fx.messages().isEmpty());
        QVERIFY(fx.log().contains(QString::fromUtf8("U>")));
    }

    // The dialog takes several files, each queued as a dropped one; it opens in the home folder
    // first, then where the last choice came from.
    void fileDialogTakesSeveralFiles() {
        ServiceFixture fx;
        connect(fx);
        const QStringList paths{fx.home.filePath("picked/uno.bin"), fx.home.filePath("picked/dos.bin")};
        for (const QString& p : paths) writeFile(p, "data of " + p.toUtf8());
        fx.prompter.setNextFiles(paths);
        fx.w()->_submitFile();
        QVERIFY(fx.waitIdle(60000));
        QStringList names;
        for (const QString& line : fx.files()) names << line.split('\t').value(1);
        QCOMPARE(names, (QStringList{"uno.bin", "dos.bin"}));
        fx.w()->_submitFile();  // cancelled: nothing happens
        QCOMPARE(fx.prompter.fileDialogStartDirs(), (QStringList{QDir::homePath(), fx.home.filePath("picked")}));
        QCOMPARE(QDir::homePath(), fx.home.path());
        QVERIFY(fx.messages().isEmpty());
    }

    void intakeRefusals() {
        ServiceFixture fx;
        fx.writeConfig(fx.config());
        fx.create();
        const QString file = fx.home.filePath("a.txt");
        writeFile(file, "x");
        // Not connected.
        fx.prompter.clear();
        fx.w()->_uploadDraggedFile(file);
        QCOMPARE(fx.messages(), QStringList{QString::fromUtf8(
                                    "Para poder subir archivos ha de estar conectado a Velmora.\r\n\r\nPor favor, "
                                    "introduzca los datos de su cuenta de acceso \r\npulsando en el botón de Preferencias.")});
        QVERIFY(fx.w()->queue().isEmpty());
        // Vanished path.
        fx.prompter.clear();
        fx.w()->_uploadDraggedFile(fx.home.filePath("gone.pdf"));
        QCOMPARE(fx.prompter.prompts().size(), 1);
        QCOMPARE(fx.prompter.prompts()[0].caption, QString("Error archivo"));
        QVERIFY(fx.messages()[0].endsWith("\r\n" + fx.home.filePath("gone.pdf")));
        QVERIFY(fx.log().contains("ERROR. Tratando de subir archivo desconocido: " + fx.home.filePath("gone.pdf")));
    }

    void duplicateAlsoByLetterCase() {
        ServiceFixture fx;
        connect(fx);
        // Hold the uploads so that the queue keeps its entries.
        QVERIFY(fx.server.setFault({{"path", "/es/up4.ashx"}, {"mode", "stall"}, {"ms", 3000}}));
        const QString a = fx.home.filePath("Doc.pdf");
        writeFile(a, "x");
        fx.w()->_uploadDraggedFile(a);
        fx.w()->_uploadDraggedFile(fx.home.filePath("Doc.pdf"));
        trelvan::Tfile upper(a.toUpper(), 1);
        fx.w()->_theQ_add(upper);
        QCOMPARE(fx.prompter.prompts().size(), 2);
        QCOMPARE(fx.prompter.prompts()[0].caption, QString::fromUtf8("Atención: Archivo duplicado"));
        QCOMPARE(fx.messages()[0], QString::fromUtf8("El archivo: \"Doc.pdf\" ya está pendiente de ser subido."));
        QCOMPARE(fx.w()->queue().count(), 1);
        QVERIFY(fx.waitIdle(60000));
        QCOMPARE(fx.files().size(), 1);
    }

    void directoryYesAndNo() {
        ServiceFixture fx;
        connect(fx);
        const QString dir = fx.home.filePath("carpeta");
        writeFile(dir + "/top.txt", "top");
        writeFile(dir + "/.hidden.txt", "h");
        writeFile(dir + "/sub/inner.txt", "inner");
        writeFile(dir + "/.dotdir/skip.txt", "s");
        fx.prompter.setNextAnswer(platform::Answer::No);
        fx.w()->_uploadDraggedFile(dir);
        QCOMPARE(fx.prompter.prompts().size(), 1);
        QCOMPARE(fx.prompter.prompts()[0].caption, QString("Incluir todo"));
        QCOMPARE(fx.messages()[0], QString::fromUtf8("¿Desea incluir todos los archivos del directorio? \r\nTotal: 2 archivos [8 bytes]"));
        QVERIFY(fx.waitIdle());
        QVERIFY(fx.files().isEmpty());

        fx.prompter.clear();
        fx.prompter.setNextAnswer(platform::Answer::Yes);
        fx.w()->_uploadDraggedFile(dir);
        QVERIFY(fx.waitIdle(60000));
        const QStringList files = fx.files();
        QCOMPARE(files.size(), 2);
        QCOMPARE(files[0].split('\t').value(1), QString("inner.txt"));  // subdirectories first
        QCOMPARE(files[1].split('\t').value(1), QString("top.txt"));
        QVERIFY(fx.log().contains("Añadir Q: " + dir + "/sub/inner.txt [5 bytes]"));
    }

    void emptyDirectoryAndEmptyFile() {
        ServiceFixture fx;
        connect(fx);
        QDir().mkpath(fx.home.filePath("vacia"));
        fx.prompter.setNextAnswer(platform::Answer::No);
        fx.w()->_uploadDraggedFile(fx.home.filePath("vacia"));
        QVERIFY(fx.messages()[0].endsWith("Total: 0 archivos []"));
        const QString empty = fx.home.filePath("empty.bin");
        writeFile(empty, {});
        fx.w()->_uploadDraggedFile(empty);
        QVERIFY(fx.waitIdle());
        QCOMPARE(fx.files().size(), 1);
        QCOMPARE(fx.files()[0].split('\t').value(2), QString("0"));
    }

    void refusalThenRetry_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("expectedNames");
        QTest::newRow("yes: the same file again") << int(platform::Answer::Yes) << QStringList{"a.bin", "b.bin"};
        QTest::newRow("no: the next file") << int(platform::Answer::No) << QStringList{"b.bin"};
    }
    void refusalThenRetry() {
        QFETCH(int, answer);
        QFETCH(QStringList, expectedNames);
        ServiceFixture fx;
        connect(fx);
        QVERIFY(fx.server.setFault({{"path", "/es/up4.ashx"}, {"mode", "refuse"}, {"e", "7"}, {"m", "cuota"}}));
        writeFile(fx.home.filePath("a.bin"), "aaaa");
        writeFile(fx.home.filePath("b.bin"), "bbbb");
        fx.prompter.setNextAnswer(platform::Answer::Ok);  // the refusal message
        fx.prompter.setNextAnswer(platform::Answer(answer));
        fx.w()->FormDropFiles({fx.home.filePath("a.bin"), fx.home.filePath("b.bin")});
        QVERIFY(fx.waitIdle(60000));
        QStringList names;
        for (const QString& line : fx.files()) names << line.split('\t').value(1);
        QCOMPARE(names, expectedNames);
        QVERIFY(fx.messages()[0].startsWith("ERROR. El archivo no ha podido ser subido a Velmora.\r\nCausa: "));
        QCOMPARE(fx.prompter.prompts()[1].text, QString::fromUtf8("¿Desea volver a intentar subir el archivo? "));
        QCOMPARE(fx.prompter.prompts()[1].defaultButton, platform::Answer::Yes);  // Enter keeps the file
        QVERIFY(fx.log().contains("ERROR - Archivo no subido: a.bin"));
        QVERIFY(fx.w()->queue().isEmpty());
    }

    void cancel_data() {
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("uploaded");
        QTest::addColumn<QString>("info");
        QTest::newRow("one file, yes") << 1 << int(platform::Answer::Yes) << 0 << QString::fromUtf8("Operación cancelada");
        QTest::newRow("one file, no") << 1 << int(platform::Answer::No) << 1 << "Archivado f0.bin";
        QTest::newRow("three, all") << 3 << int(platform::Answer::Yes) << 0 << QString::fromUtf8("Operación cancelada");
        QTest::newRow("three, current only") << 3 << int(platform::Answer::No) << 2 << "Archivado f2.bin";
        QTest::newRow("three, resume") << 3 << int(platform::Answer::Cancel) << 3 << "Archivado f2.bin";
    }
    void cancel() {
        QFETCH(int, files);
        QFETCH(int, answer);
        QFETCH(int, uploaded);
        QFETCH(QString, info);
        ServiceFixture fx;
        connect(fx);
        // The first upload's answer is held back long enough to ask.
        QVERIFY(fx.server.setFault({{"path", "/es/up4.ashx"}, {"mode", "stall"}, {"ms", 1500}}));
        QStringList paths;
        for (int i = 0; i < files; ++i) {
            paths << fx.home.filePath(QString("f%1.bin").arg(i));
            writeFile(paths.last(), content(2000, char(i)));
        }
        fx.w()->FormDropFiles(paths);
        // The upload runs and the start command chain that came with its session is done.
        QVERIFY(QTest::qWaitFor([&] { return fx.w()->uploadWorker && !fx.w()->commandWorker; }, 20000));
        fx.prompter.setNextAnswer(platform::Answer(answer));
        fx.w()->btnCancelClick();
        QCOMPARE(fx.prompter.prompts().size(), 1);
        QCOMPARE(fx.prompter.prompts()[0].buttons.size(), files == 1 ? 2 : 3);
        QVERIFY(fx.waitIdle(60000));
        QCOMPARE(fx.files().size(), uploaded);
        QCOMPARE(fx.w()->lblInfo->text(), info);
        QVERIFY(fx.w()->queue().isEmpty());
    }

    // While a queue uploads, the footer line and the tray hint say which file of how many and
    // what is left; the tray shows the uploading look, then the connected one again.
    void detailWhileUploading() {
        ServiceFixture fx;
        connect(fx);
        QVERIFY(fx.server.setFault({{"path", "/es/up4.ashx"}, {"mode", "stall"}, {"ms", 1500}, {"count", 2}}));
        QStringList paths;
        for (int i = 0; i < 3; ++i) {
            paths << fx.home.filePath(QString("d%1.bin").arg(i));
            writeFile(paths.last(), content(3000, char(i)));
        }
        const QImage connectedLook = fx.w()->SystrayIcon->icon().pixmap(32).toImage();
        fx.w()->FormDropFiles(paths);
        QVERIFY(QTest::qWaitFor([&] { return bool(fx.w()->uploadWorker); }, 20000));
        QVERIFY(fx.w()->lblInfo->text().startsWith(QString::fromUtf8("1 de 3")));
        const QString hint = fx.w()->SystrayIcon->toolTip();
        QVERIFY2(hint.startsWith(QString::fromUtf8("Velmora tools — Subiendo 1 de 3 · ")), qPrintable(hint));
        QVERIFY2(hint.contains(trelvan::formatSize(2 * 3000) + " restantes") ||
                     hint.contains(trelvan::formatSize(3 * 3000) + " restantes"),
                 qPrintable(hint));
        QCOMPARE(fx.w()->trayLook(), TTrvW::TrayLook::Uploading);
        QVERIFY(fx.w()->SystrayIcon->icon().pixmap(32).toImage() != connectedLook);
        // The second file: "2 de 3".
        QVERIFY(QTest::qWaitFor([&] { return fx.w()->queue().count() == 2 && fx.w()->uploadWorker; }, 20000));
        QVERIFY(QTest::qWaitFor([&] { return fx.w()->SystrayIcon->toolTip().contains("Subiendo 2 de 3"); }, 5000));
        QVERIFY(fx.w()->lblInfo->text().startsWith(QString::fromUtf8("2 de 3")));
        QVERIFY(fx.waitIdle(60000));
        QCOMPARE(fx.files().size(), 3);
        QCOMPARE(fx.w()->SystrayIcon->toolTip(), QString::fromUtf8("Velmora tools — Conectado a Velmora"));
        QCOMPARE(fx.w()->SystrayIcon->icon().pixmap(32).toImage(), connectedLook);
        QVERIFY(!fx.w()->uploadMeter().active());
    }

    void poolFileOfTheSameNameIsDeleted() {
        ServiceFixture fx;
        qputenv("APPDATA", fx.home.filePath("appdata").toUtf8());
        connect(fx);
        const QString pool = fx.home.filePath("appdata/Velmora/Trelvan/pool/");
        writeFile(pool + "scan.pdf", "pool copy");
        writeFile(pool + "other.pdf", "stays");
        writeFile(fx.home.filePath("outside/scan.pdf"), "the upload");
        fx.w()->_uploadDraggedFile(fx.home.filePath("outside/scan.pdf"));
        QVERIFY(fx.waitIdle());
        qunsetenv("APPDATA");
        QVERIFY(!QFile::exists(pool + "scan.pdf"));
        QVERIFY(QFile::exists(pool + "other.pdf"));
        QVERIFY(QFile::exists(fx.home.filePath("outside/scan.pdf")));
    }

    void closeDuringUploadThenRestore() {
        ServiceFixture fx;
        connect(fx);
        QVERIFY(fx.server.setFault({{"path", "/es/up4.ashx"}, {"mode", "stall"}, {"ms", 5000}, {"count", 5}}));
        QStringList paths;
        for (int i = 0; i < 2; ++i) {
            paths << fx.home.filePath(QString("q%1.bin").arg(i));
            writeFile(paths.last(), "data");
        }
        fx.w()->FormDropFiles(paths);
        QVERIFY(QTest::qWaitFor([&] { return bool(fx.w()->uploadWorker); }, 20000));
        fx.w()->_closeAllApp();
        QFile q(fx.configDir() + "trelvan.q");
        QVERIFY(q.open(QIODevice::ReadOnly));
        QCOMPARE(q.readAll(), (paths[0] + "\r\n" + paths[1] + "\r\n").toUtf8());
        q.close();
        fx.windows.reset();
        fx.server.clearFaults();

        fx.prompter.clear();
        fx.prompter.setNextAnswer(platform::Answer::Yes);
        fx.create();
        QVERIFY(fx.waitConnected());
        QVERIFY(fx.waitIdle(60000));
        QCOMPARE(fx.prompter.prompts()[0].caption, QString("Archivos pendientes"));
        QCOMPARE(fx.prompter.prompts()[0].defaultButton, platform::Answer::Yes);  // Enter keeps the files
        QVERIFY(fx.messages()[0].startsWith(QString::fromUtf8("La última vez que se cerró Trelvan quedaron 2 archivos pendientes.")));
        QCOMPARE(fx.files().size(), 2);
        QCOMPARE(fx.files()[0].split('\t').value(1), QString("q0.bin"));
    }

    void queueSurvivesAKill() {
        ServiceFixture fx;
        connect(fx);
        QVERIFY(fx.server.setFault({{"path", "/es/up4.ashx"}, {"mode", "stall"}, {"ms", 5000}, {"count", 5}}));
        QStringList paths;
        for (int i = 0; i < 3; ++i) {
            paths << fx.home.filePath(QString("k%1.bin").arg(i));
            writeFile(paths.last(), "data");
        }
        fx.w()->FormDropFiles(paths);
        // The queue file follows the queue without a close.
        QVERIFY(QTest::qWaitFor([&] {
            QFile q(fx.configDir() + "trelvan.q");
            return q.open(QIODevice::ReadOnly) && q.readAll().count("\r\n") == 3;
        }, 5000));
    }
};

QTEST_MAIN(TestUpload)
#include "test_upload.moc"
