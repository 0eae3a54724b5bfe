// The upload pipeline end to end against the reference service: intake, queue, upload,
// completion, retry, cancel, the pool folder and the queue file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QListView>
#include <QLocalServer>
#include <QPlainTextEdit>
#include <QSet>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QUrl>
#include <atomic>
#include <functional>
#include <thread>

#include "i18n/catalogue.h"
#include "service_fixture.h"
#include "trelvan/controls/format_size.h"
#include "trelvan/controls/trv_progress.h"
#include "trelvan/controls/vl_btn.h"
#include "trelvan/controls/vl_pan.h"
#include "trelvan/core/file_search.h"
#include "trelvan/core/queue_store.h"
#include "trelvan/main_texts.h"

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
// Lines of the activity log that begin with this category tag ("S2>", "L>").
int logLines(const QString& log, const QString& tag) {
    int n = 0;
    for (const QString& line : log.split(u'\n'))
        if (line.startsWith(tag)) ++n;
    return n;
}
QStringList uploadedNames(const ServiceFixture& fx) {
    QStringList names;
    for (const QString& line : fx.files()) names << line.split('\t').value(1);
    return names;
}

const QString kConnectFailure = QString::fromUtf8(
    "No se pudo realizar el registro de la aplicación. \r\n"
    "Por favor, compruebe su email y contraseña o inténtelo más tarde. Gracias.");
const QString kRetryQuestion = QString::fromUtf8("¿Desea volver a intentar subir el archivo? ");

// Answers the retry question with Yes the first time (after running atFirstRetry, which may
// restart or stop the service while the question is open) and No after that, so a retry that
// fails again cannot loop; every other prompt gets its first button.
class RetryPrompter : public platform::Prompter {
public:
    std::function<void()> atFirstRetry;
    QList<platform::Prompt> prompts;
    int retries = 0;

    platform::Answer ask(const platform::Prompt& p) override {
        prompts << p;
        if (!p.text.startsWith(kRetryQuestion)) return p.buttons.value(0, platform::Answer::Ok);
        if (++retries > 1) return platform::Answer::No;
        if (atFirstRetry) atFirstRetry();
        return platform::Answer::Yes;
    }
    QString openFile(const QString&, const QString&) override { return {}; }
    QStringList openFiles(const QString&, const QString&) override { return {}; }
};

// Opens the writing end of a named pipe whenever a reader waits in open(), so that a program
// blocked there comes back and the test fails instead of hanging.
class PipeRescue {
public:
    explicit PipeRescue(const QString& path) : path_(QFile::encodeName(path)) {
        thread_ = std::thread([this] {
            while (!stop_) {
                const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    rescued_ = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    ~PipeRescue() {
        stop_ = true;
        thread_.join();
    }
    bool rescued() const { return rescued_; }

private:
    QByteArray path_;
    std::atomic<bool> stop_{false}, rescued_{false};
    std::thread thread_;
};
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
        // The batch's session chain runs beside the uploads, and its end shows "connected" when
        // no upload runs. The service holds the first upload until that chain is over, so the
        // info line's last words are the last upload's.
        QVERIFY(fx.server.setFault({{"path", "/es/up4.ashx"}, {"mode", "hold"}, {"ms", 60000}}));
        fx.w()->FormDropFiles(paths);
        QVERIFY(QTest::qWaitFor(
            [&] { return fx.server.standardError().contains("held POST /es/up4.ashx"); }, 20000));
        QVERIFY(QTest::qWaitFor(
            [&] { return trvwWorkers(fx.w()).uploadWorker && !trvwWorkers(fx.w()).commandWorker; },
            20000));
        QVERIFY(fx.server.clearFaults());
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
        // One balloon for the run.
        QCOMPARE(balloons.count(), 1);
        QCOMPARE(balloons[0][1].toString(),
                 QString::fromUtf8("3 archivos subidos a la carpeta \"Bandeja de Entrada\""));
        QCOMPARE(trvwUi(fx.w()).lblInfo->text(), QString::fromUtf8("Archivado fichero 2 ñ.bin"));
        QVERIFY(fx.messages().isEmpty());
        QVERIFY(fx.log().contains(QString::fromUtf8("U>")));
    }

    // The dialog takes several files, each queued as a dropped one; it opens in the home folder
    // first, then where the last choice came from.
    void fileDialogTakesSeveralFiles() {
        ServiceFixture fx;
        connect(fx);
        const QStringList paths{fx.home.filePath("picked/uno.bin"),
                                fx.home.filePath("picked/dos.bin")};
        for (const QString& p : paths) writeFile(p, "data of " + p.toUtf8());
        fx.prompter.setNextFiles(paths);
        fx.w()->_submitFile();
        QVERIFY(fx.waitIdle(60000));
        QStringList names;
        for (const QString& line : fx.files()) names << line.split('\t').value(1);
        QCOMPARE(names, (QStringList{"uno.bin", "dos.bin"}));
        fx.w()->_submitFile();  // cancelled: nothing happens
        QCOMPARE(fx.prompter.fileDialogStartDirs(),
                 (QStringList{QDir::homePath(), fx.home.filePath("picked")}));
        QCOMPARE(QDir::homePath(), fx.home.path());
        QVERIFY(fx.messages().isEmpty());

        // The next run opens where the last choice came from; a folder gone since, or a damaged
        // record of it, gives the home folder; the configuration file never holds it.
        const auto restartAndOpen = [&] {
            fx.windows.reset();
            fx.create(false);
            fx.w()->_submitFile();
            return fx.prompter.fileDialogStartDirs().last();
        };
        QCOMPARE(restartAndOpen(), fx.home.filePath("picked"));
        QVERIFY(!fx.readConfig().contains("picked"));
        QVERIFY(QDir(fx.home.filePath("picked")).removeRecursively());
        QCOMPARE(restartAndOpen(), QDir::homePath());
        QFile state(fx.configDir() + "dialogs.ini");
        QVERIFY(state.open(QIODevice::WriteOnly));
        state.write("\x00\xff[openFiles\nfolder");
        state.close();
        QCOMPARE(restartAndOpen(), QDir::homePath());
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
        QCOMPARE(fx.messages(),
                 QStringList{QString::fromUtf8(
                     "Para poder subir archivos ha de estar conectado a Velmora.\r\n\r\nPor favor, "
                     "introduzca los datos de su cuenta de acceso \r\npulsando en el botón de "
                     "Preferencias.")});
        QVERIFY(fx.w()->queue().isEmpty());
        // Vanished path.
        fx.prompter.clear();
        fx.w()->_uploadDraggedFile(fx.home.filePath("gone.pdf"));
        QCOMPARE(fx.prompter.prompts().size(), 1);
        QCOMPARE(fx.prompter.prompts()[0].caption, QString("Error archivo"));
        QVERIFY(fx.messages()[0].endsWith("\r\n" + fx.home.filePath("gone.pdf")));
        QVERIFY(fx.log().contains("ERROR. Tratando de subir archivo desconocido: " +
                                  fx.home.filePath("gone.pdf")));
    }

    // Only regular files and directories enter the queue. Anything else, dropped or named, gets
    // "Error archivo" at once and is never opened: a named pipe without a writer used to hold
    // the main thread in open() for good, a device was queued and failed at its upload.
    void specialFilesAreRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("named pipe") << "fifo";
        QTest::newRow("link to a named pipe") << "link";
        QTest::newRow("character device") << "device";
        QTest::newRow("socket") << "socket";
    }
    void specialFilesAreRefused() {
        QFETCH(QString, kind);
        ServiceFixture fx;
        connect(fx);
        const QString fifo = fx.home.filePath("tuberia");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        PipeRescue rescue(fifo);
        QLocalServer socket;
        QString path = fifo;
        if (kind == "link") {
            path = fx.home.filePath("enlace.pdf");
            QVERIFY(QFile::link(fifo, path));
        } else if (kind == "device") {
            path = "/dev/null";
        } else if (kind == "socket") {
            path = fx.home.filePath("socket.pdf");
            QVERIFY(socket.listen(path));
        }
        fx.w()->FormDropFiles({path});
        QCOMPARE(fx.prompter.prompts().size(), 1);
        QCOMPARE(fx.prompter.prompts()[0].caption, QString("Error archivo"));
        QCOMPARE(fx.messages()[0],
                 QString::fromUtf8("Se produjo un error, el archivo especificado no es un "
                                   "archivo normal ni un directorio.\r\n") +
                     path);
        QVERIFY(fx.log().contains("ERROR. Tratando de subir archivo desconocido: " + path));
        QVERIFY(!rescue.rescued());
        QVERIFY(fx.w()->queue().isEmpty());
        QVERIFY(!trvwWorkers(fx.w()).uploadWorker);
        // The program goes on: the next file is uploaded.
        const QString next = fx.home.filePath("siguiente.txt");
        writeFile(next, "ok");
        fx.w()->FormDropFiles({next});
        QVERIFY(fx.waitIdle(30000));
        QCOMPARE(fx.files().size(), 1);
        QCOMPARE(fx.files()[0].split('\t').value(1), QString("siguiente.txt"));
    }

    // The same path twice is a duplicate; "Factura.pdf" and "factura.pdf" in one folder are two
    // files on Linux and both reach the service.
    void duplicateIsTheSamePath() {
        ServiceFixture fx;
        connect(fx);
        // Hold the uploads so that the queue keeps its entries.
        QVERIFY(fx.server.setFault({{"path", "/es/up4.ashx"}, {"mode", "stall"}, {"ms", 3000}}));
        const QString upper = fx.home.filePath("docs/Factura.pdf");
        const QString lower = fx.home.filePath("docs/factura.pdf");
        writeFile(upper, "upper");
        writeFile(lower, "lower case");
        fx.w()->_uploadDraggedFile(upper);
        fx.w()->_uploadDraggedFile(upper);
        fx.w()->_uploadDraggedFile(lower);
        QCOMPARE(fx.prompter.prompts().size(), 1);
        QCOMPARE(fx.prompter.prompts()[0].caption,
                 QString::fromUtf8("Atención: Archivo duplicado"));
        QCOMPARE(fx.messages()[0],
                 QString::fromUtf8("El archivo: \"Factura.pdf\" ya está pendiente de ser subido."));
        QCOMPARE(fx.w()->queue().count(), 2);
        QVERIFY(fx.waitIdle(60000));
        QCOMPARE(uploadedNames(fx), QStringList({"Factura.pdf", "factura.pdf"}));
        QCOMPARE(fx.files()[1].split('\t').value(3), ServiceFixture::sha256("lower case"));
    }

    // A directory whose files are already queued gives one message, whatever their number: the
    // file's own message for one, else how many and the first few names (in listing order).
    void directoryOfQueuedFilesGivesOneMessage_data() {
        QTest::addColumn<int>("queuedBefore");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("firstLine");
        QTest::addColumn<int>("namesShown");
        QTest::addColumn<bool>("more");
        QTest::newRow("one") << 1 << QString::fromUtf8("Atención: Archivo duplicado")
                             << QString::fromUtf8(
                                    "El archivo: \"f0.txt\" ya está pendiente de ser subido.")
                             << 0 << false;
        QTest::newRow("three")
            << 3 << QString::fromUtf8("Atención: Archivos duplicados")
            << QString::fromUtf8(
                   "3 archivos de este directorio ya están pendientes de ser subidos:")
            << 3 << false;
        QTest::newRow("eight")
            << 8 << QString::fromUtf8("Atención: Archivos duplicados")
            << QString::fromUtf8(
                   "8 archivos de este directorio ya están pendientes de ser subidos:")
            << 5 << true;
    }
    void directoryOfQueuedFilesGivesOneMessage() {
        QFETCH(int, queuedBefore);
        QFETCH(QString, caption);
        QFETCH(QString, firstLine);
        QFETCH(int, namesShown);
        QFETCH(bool, more);
        ServiceFixture fx;
        connect(fx);
        QVERIFY(fx.server.setFault({{"path", "/es/up4.ashx"}, {"mode", "stall"}, {"ms", 4000}}));
        const QString dir = fx.home.filePath("lote");
        QStringList queued, queuedNames;
        for (int i = 0; i < 8; ++i) {
            writeFile(dir + QString("/f%1.txt").arg(i), QByteArray::number(i));
            if (i >= queuedBefore) continue;
            queued << dir + QString("/f%1.txt").arg(i);
            queuedNames << QString("\"f%1.txt\"").arg(i);
        }
        writeFile(fx.home.filePath("first.bin"), "first");
        // The first file is on its way; the others wait behind it.
        fx.w()->FormDropFiles(QStringList{fx.home.filePath("first.bin")} + queued);
        fx.prompter.clear();
        fx.prompter.setNextAnswer(platform::Answer::Yes);  // include the whole directory
        fx.w()->_uploadDraggedFile(dir);
        QCOMPARE(fx.prompter.prompts().size(), 2);
        const platform::Prompt message = fx.prompter.prompts()[1];
        QCOMPARE(message.caption, caption);
        QCOMPARE(message.icon, platform::Icon::Warning);
        QStringList lines = message.text.split("\r\n");
        QCOMPARE(lines.takeFirst(), firstLine);
        if (more) QCOMPARE(lines.takeLast(), QString::fromUtf8("…"));
        QCOMPARE(lines.size(), namesShown);
        for (const QString& name : lines) QVERIFY2(queuedNames.contains(name), qPrintable(name));
        QCOMPARE(QSet<QString>(lines.begin(), lines.end()).size(), namesShown);
        QVERIFY(fx.waitIdle(60000));
        QVERIFY(fx.w()->queue().isEmpty());
        QCOMPARE(fx.files().size(), 9);  // the first file, and each file of the directory once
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
        QCOMPARE(fx.messages()[0],
                 QString::fromUtf8("¿Desea incluir todos los archivos del directorio? \r\nTotal: 2 "
                                   "archivos [8 bytes]"));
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

    // The history of a directory intake: for each file in search order its intake line, then
    // its added line unless it was queued already; the files already queued give one message.
    void directoryHistoryLines() {
        TrelvanFixture fx;
        fx.create(false);
        const QString dir = fx.home.filePath("historia");
        writeFile(dir + "/sub/a.txt", "aaaaa");
        for (const char* name : {"b.txt", "c.txt", "d.txt"}) writeFile(dir + '/' + name, "bbb");
        writeFile(dir + "/e.txt", "");
        trelvan::TFileSearch search = trelvan::directorySearch(dir);
        QVERIFY(search.execute());
        const QStringList order = search.results();
        QCOMPARE(order.size(), 5);
        const QSet<QString> queuedBefore{dir + "/c.txt", dir + "/sub/a.txt"};
        for (const QString& path : queuedBefore)
            fx.w()->queue().addAll({trelvan::Tfile(path, QFileInfo(path).size())});
        const QString logBefore = fx.log();
        fx.prompter.clear();
        fx.w()->_readDirFiles(dir);
        QStringList expected;
        for (const QString& path : order) {
            const qint64 size = QFileInfo(path).size();
            const QString sizeText = " [" + trelvan::formatSize(size) + "]";
            expected << QString::fromUtf8("Añadir Q: ") + path + sizeText;
            if (!queuedBefore.contains(path))
                expected << QString::fromUtf8("AÑADIR a la lista: ") + path + sizeText;
        }
        QStringList shown;
        for (const QString& line : fx.log().mid(logBefore.size()).split('\n', Qt::SkipEmptyParts)) {
            QVERIFY2(line.startsWith("Q>"), qPrintable(line));
            shown << line.section(" - ", 1);
        }
        QCOMPARE(shown, expected);
        QCOMPARE(fx.w()->queue().count(), 5);
        QCOMPARE(fx.prompter.prompts().size(), 1);
        QCOMPARE(fx.prompter.prompts()[0].caption,
                 QString::fromUtf8("Atención: Archivos duplicados"));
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

    // The window is closed while a dropped directory is being searched, as in the running
    // program (the application's event loop runs): the wait for the search ends, its thread is
    // stopped and waited for, the include-everything question is not asked with the partial
    // count, and nothing is queued for the closed window.
    void closeDuringADirectorySearch() {
        ServiceFixture fx;
        connect(fx);
        fx.prompter.clear();
        const QString dir = fx.home.filePath("grande");
        for (int i = 0; i < 10000; ++i)
            writeFile(dir + QString("/d%1/f%2.txt").arg(i / 500).arg(i), "x");
        QSignalSpy closed(fx.w(), &TTrvW::closeRequested);
        fx.prompter.setNextAnswer(platform::Answer::Yes);
        QTimer::singleShot(0, fx.w(), [&fx, dir] {
            // Runs in the event loop that waits for the search.
            QTimer::singleShot(0, fx.w(), [&fx] { fx.w()->close(); });
            fx.w()->_uploadDraggedFile(dir);
        });
        QCOMPARE(QCoreApplication::exec(), 0);  // closing the window ends it
        QCOMPARE(closed.count(), 1);
        QTest::qWait(50);  // anything the given-up search might still have posted
        QVERIFY(fx.w()->queue().isEmpty());
        QVERIFY(fx.files().isEmpty());
        QVERIFY(fx.prompter.prompts().isEmpty());
    }

    void refusalThenRetry_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("expectedNames");
        QTest::newRow("yes: the same file again")
            << int(platform::Answer::Yes) << QStringList{"a.bin", "b.bin"};
        QTest::newRow("no: the next file") << int(platform::Answer::No) << QStringList{"b.bin"};
    }
    void refusalThenRetry() {
        QFETCH(int, answer);
        QFETCH(QStringList, expectedNames);
        ServiceFixture fx;
        connect(fx);
        QVERIFY(fx.server.setFault(
            {{"path", "/es/up4.ashx"}, {"mode", "refuse"}, {"e", "7"}, {"m", "cuota"}}));
        writeFile(fx.home.filePath("a.bin"), "aaaa");
        writeFile(fx.home.filePath("b.bin"), "bbbb");
        fx.prompter.setNextAnswer(platform::Answer::Ok);  // the refusal message
        fx.prompter.setNextAnswer(platform::Answer(answer));
        fx.w()->FormDropFiles({fx.home.filePath("a.bin"), fx.home.filePath("b.bin")});
        QVERIFY(fx.waitIdle(60000));
        QStringList names;
        for (const QString& line : fx.files()) names << line.split('\t').value(1);
        QCOMPARE(names, expectedNames);
        // The refusal's reason as the service gave it, and the file it is about.
        QCOMPARE(fx.messages()[0], QString::fromUtf8("ERROR. El archivo no ha podido ser subido a "
                                                     "Velmora.\r\nArchivo: a.bin\r\nCausa: cuota"));
        QCOMPARE(fx.prompter.prompts()[1].text,
                 QString::fromUtf8("¿Desea volver a intentar subir el archivo? \r\nArchivo: "
                                   "a.bin\r\nCausa: cuota"));
        QCOMPARE(fx.prompter.prompts()[1].defaultButton,
                 platform::Answer::Yes);  // Enter keeps the file
        QVERIFY(fx.log().contains("ERROR - Archivo no subido: a.bin"));
        QVERIFY(fx.w()->queue().isEmpty());
    }

    void cancel_data() {
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("uploaded");
        QTest::addColumn<QString>("info");
        QTest::newRow("one file, yes")
            << 1 << int(platform::Answer::Yes) << 0 << QString::fromUtf8("Operación cancelada");
        QTest::newRow("one file, no") << 1 << int(platform::Answer::No) << 1 << "Archivado f0.bin";
        QTest::newRow("three, all")
            << 3 << int(platform::Answer::Yes) << 0 << QString::fromUtf8("Operación cancelada");
        QTest::newRow("three, current only")
            << 3 << int(platform::Answer::No) << 2 << "Archivado f2.bin";
        QTest::newRow("three, resume")
            << 3 << int(platform::Answer::Cancel) << 3 << "Archivado f2.bin";
    }
    void cancel() {
        QFETCH(int, files);
        QFETCH(int, answer);
        QFETCH(int, uploaded);
        QFETCH(QString, info);
        ServiceFixture fx;
        connect(fx);
        // The service holds the first upload before inviting its body, until the test releases
        // it: the question is asked and answered while the file is still on its way.
        QVERIFY(fx.server.setFault({{"path", "/es/up4.ashx"}, {"mode", "hold"}, {"ms", 60000}}));
        QStringList paths;
        for (int i = 0; i < files; ++i) {
            paths << fx.home.filePath(QString("f%1.bin").arg(i));
            writeFile(paths.last(), content(2000, char(i)));
        }
        fx.w()->FormDropFiles(paths);
        // The upload has reached the service, and the start command chain that came with its
        // session is done.
        QVERIFY(QTest::qWaitFor(
            [&] { return fx.server.standardError().contains("held POST /es/up4.ashx"); }, 20000));
        QVERIFY(QTest::qWaitFor(
            [&] { return trvwWorkers(fx.w()).uploadWorker && !trvwWorkers(fx.w()).commandWorker; },
            20000));
        fx.prompter.setNextAnswer(platform::Answer(answer));
        fx.w()->btnCancelClick();
        QCOMPARE(fx.prompter.prompts().size(), 1);
        QCOMPARE(fx.prompter.prompts()[0].buttons.size(), files == 1 ? 2 : 3);
        // Released: a cancelled upload can no longer send its body, a resumed one goes on.
        QVERIFY(fx.server.clearFaults());
        QVERIFY(fx.waitIdle(60000));
        QCOMPARE(fx.files().size(), uploaded);
        QCOMPARE(trvwUi(fx.w()).lblInfo->text(), info);
        QVERIFY(fx.w()->queue().isEmpty());
    }

    // While a queue uploads, the footer line and the tray hint say which file of how many and
    // what is left, counting a file that joins while the first is on its way; the tray shows
    // the uploading look, then the connected one again.
    void detailWhileUploading() {
        ServiceFixture fx;
        connect(fx);
        QVERIFY(fx.server.setFault(
            {{"path", "/es/up4.ashx"}, {"mode", "stall"}, {"ms", 1500}, {"count", 2}}));
        QStringList paths;
        for (int i = 0; i < 3; ++i) {
            paths << fx.home.filePath(QString("d%1.bin").arg(i));
            writeFile(paths.last(), content(3000, char(i)));
        }
        const QImage connectedLook = trvwUi(fx.w()).SystrayIcon->icon().pixmap(32).toImage();
        fx.w()->FormDropFiles(paths.mid(0, 2));
        QVERIFY(QTest::qWaitFor([&] { return bool(trvwWorkers(fx.w()).uploadWorker); }, 20000));
        QVERIFY2(trvwUi(fx.w()).lblInfo->text().startsWith(QString::fromUtf8("1 de 2")),
                 qPrintable(trvwUi(fx.w()).lblInfo->text()));
        // The third file joins while the first is held: counted at once, not at the next
        // second's refresh.
        fx.w()->FormDropFiles(paths.mid(2));
        QCoreApplication::processEvents();
        QVERIFY2(trvwUi(fx.w()).lblInfo->text().startsWith(QString::fromUtf8("1 de 3")),
                 qPrintable(trvwUi(fx.w()).lblInfo->text()));
        const QString hint = trvwUi(fx.w()).SystrayIcon->toolTip();
        QVERIFY2(hint.startsWith(QString::fromUtf8("Velmora tools — Subiendo 1 de 3 · ")),
                 qPrintable(hint));
        QVERIFY2(hint.contains(trelvan::formatSize(2 * 3000) + " restantes") ||
                     hint.contains(trelvan::formatSize(3 * 3000) + " restantes"),
                 qPrintable(hint));
        QCOMPARE(fx.w()->trayLook(), TTrvW::TrayLook::Uploading);
        QVERIFY(trvwUi(fx.w()).SystrayIcon->icon().pixmap(32).toImage() != connectedLook);
        // The second file: "2 de 3".
        QVERIFY(QTest::qWaitFor(
            [&] { return fx.w()->queue().count() == 2 && trvwWorkers(fx.w()).uploadWorker; },
            20000));
        QVERIFY(QTest::qWaitFor(
            [&] { return trvwUi(fx.w()).SystrayIcon->toolTip().contains("Subiendo 2 de 3"); },
            5000));
        QVERIFY2(trvwUi(fx.w()).lblInfo->text().startsWith(QString::fromUtf8("2 de 3")),
                 qPrintable(trvwUi(fx.w()).lblInfo->text()));
        QVERIFY(fx.waitIdle(60000));
        QCOMPARE(fx.files().size(), 3);
        QCOMPARE(trvwUi(fx.w()).SystrayIcon->toolTip(),
                 QString::fromUtf8("Velmora tools — Conectado a Velmora"));
        QCOMPARE(trvwUi(fx.w()).SystrayIcon->icon().pixmap(32).toImage(), connectedLook);
        QVERIFY(!fx.w()->uploadMeter().active());
    }

    // After an upload from the pool folder that file goes from it, and nothing outside it: not
    // through a pool folder (or a folder above it) that is a link, and not in a pool folder of
    // another user. (A namesake of an upload from elsewhere stays: test_taken_files.)
    void poolFileOfTheSameNameIsDeleted_data() {
        QTest::addColumn<QString>("layout");
        QTest::newRow("plain folder") << "plain";
        QTest::newRow("pool folder is a link") << "pool link";
        QTest::newRow("folder above is a link") << "parent link";
        QTest::newRow("pool folder of another user") << "foreign";
    }
    void poolFileOfTheSameNameIsDeleted() {
        QFETCH(QString, layout);
        if (layout == "foreign" && ::geteuid() != 0) QSKIP("needs root to give the folder away");
        ServiceFixture fx;
        qputenv("APPDATA", fx.home.filePath("appdata").toUtf8());
        connect(fx);
        const QString pool = fx.home.filePath("appdata/Velmora/Trelvan/pool/");
        const QString elsewhere = fx.home.filePath("elsewhere/");
        writeFile(elsewhere + "scan.pdf", "not in the pool");
        if (layout == "pool link") {
            QVERIFY(QDir().mkpath(fx.home.filePath("appdata/Velmora/Trelvan")));
            QVERIFY(QFile::link(elsewhere, fx.home.filePath("appdata/Velmora/Trelvan/pool")));
        } else if (layout == "parent link") {
            QVERIFY(QDir().mkpath(elsewhere + "pool"));
            writeFile(elsewhere + "pool/scan.pdf", "not in the pool either");
            QVERIFY(QDir().mkpath(fx.home.filePath("appdata/Velmora")));
            QVERIFY(QFile::link(elsewhere, fx.home.filePath("appdata/Velmora/Trelvan")));
        } else {
            writeFile(pool + "scan.pdf", "pool copy");
            writeFile(pool + "other.pdf", "stays");
            if (layout == "foreign")
                QCOMPARE(::chown(QFile::encodeName(pool).constData(), 65534, 65534), 0);
        }
        // The pool file is uploaded by its path in the pool (through the links, where there are).
        fx.w()->_uploadDraggedFile(pool + "scan.pdf");
        QVERIFY(fx.waitIdle());
        qunsetenv("APPDATA");
        QCOMPARE(fx.files().size(), 1);
        QVERIFY(QFile::exists(elsewhere + "scan.pdf"));
        if (layout == "parent link") QVERIFY(QFile::exists(elsewhere + "pool/scan.pdf"));
        if (layout == "plain" || layout == "foreign") {
            QCOMPARE(QFile::exists(pool + "scan.pdf"), layout == "foreign");
            QVERIFY(QFile::exists(pool + "other.pdf"));
        }
    }

    // Quotes in a name cannot break the part header of the upload: they travel percent-encoded
    // there, and the file arrives. A name with a line break, which the queue file cannot hold
    // (after a restart it would be gone), is refused at intake with a message naming it.
    void nameWithLineBreakAndQuote() {
        ServiceFixture fx;
        connect(fx);
        const QString quoted = fx.home.filePath("docs/") + QString::fromUtf8("acta \"2024\" ñ.pdf");
        writeFile(quoted, "signed");
        fx.w()->_uploadDraggedFile(quoted);
        QVERIFY(fx.waitIdle());
        QVERIFY2(fx.messages().isEmpty(), qPrintable(fx.messages().join('|')));
        QVERIFY(fx.w()->queue().isEmpty());
        QStringList files = fx.files();
        QCOMPARE(files.size(), 1);
        QCOMPARE(files[0].split('\t').value(3), ServiceFixture::sha256("signed"));

        const QString broken = fx.home.filePath("docs/") + QString::fromUtf8("acta\r\nfirmada.pdf");
        writeFile(broken, "broken");
        fx.w()->_uploadDraggedFile(broken);
        QCOMPARE(fx.messages().size(), 1);
        QVERIFY2(fx.messages()[0].startsWith(i18n::tr(frmtest::nombre_con_salto_de_linea)) &&
                     fx.messages()[0].contains(fx.home.filePath("docs/acta\\r\\nfirmada.pdf")),
                 qPrintable(fx.messages()[0]));
        QVERIFY(fx.w()->queue().isEmpty());
        QVERIFY(fx.waitIdle());
        QCOMPARE(fx.files().size(), 1);
    }

    // A name that is not valid UTF-8 cannot travel as text: it is refused at intake with a
    // clear message, alone or inside a folder, and the other files of the folder go up.
    void nameThatIsNotUtf8() {
        ServiceFixture fx;
        connect(fx);
        const QByteArray dir = QFile::encodeName(fx.home.filePath("lote"));
        QVERIFY(QDir().mkpath(fx.home.filePath("lote")));
        const QByteArray bad = dir + "/factura-\xf1o.pdf";  // Latin-1 ñ
        {
            const int fd = ::open(bad.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, "x", 1), ssize_t(1));
            ::close(fd);
        }
        writeFile(fx.home.filePath("lote/bien.pdf"), "ok");
        const QString text = QString::fromUtf8(
            "No se puede subir un archivo cuyo nombre no está en UTF-8. Cambie el nombre y vuelva "
            "a añadirlo:");

        fx.w()->_uploadDraggedFile(QFile::decodeName(bad));
        QCOMPARE(fx.messages(), QStringList{text + "\r\n" + QFile::decodeName(bad)});
        QCOMPARE(fx.prompter.prompts()[0].caption, QString("Error archivo"));
        QVERIFY(fx.w()->queue().isEmpty());
        QVERIFY(fx.log().contains(text + ' ' + QFile::decodeName(bad)));

        fx.prompter.clear();
        fx.prompter.setNextAnswer(platform::Answer::Yes);  // include the folder's files
        fx.w()->_uploadDraggedFile(QFile::decodeName(dir));
        QVERIFY(fx.waitIdle());
        QCOMPARE(fx.messages().size(), 2);
        QCOMPARE(fx.messages()[1], text + "\r\n" + QFile::decodeName(bad));
        const QStringList files = fx.files();
        QCOMPARE(files.size(), 1);
        QCOMPARE(files[0].split('\t').value(1), QString("bien.pdf"));
        QVERIFY(fx.w()->queue().isEmpty());
    }

    void closeDuringUploadThenRestore() {
        ServiceFixture fx;
        connect(fx);
        QVERIFY(fx.server.setFault(
            {{"path", "/es/up4.ashx"}, {"mode", "stall"}, {"ms", 5000}, {"count", 5}}));
        QStringList paths;
        for (int i = 0; i < 2; ++i) {
            paths << fx.home.filePath(QString("q%1.bin").arg(i));
            writeFile(paths.last(), "data");
        }
        fx.w()->FormDropFiles(paths);
        QVERIFY(QTest::qWaitFor([&] { return bool(trvwWorkers(fx.w()).uploadWorker); }, 20000));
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
        QCOMPARE(fx.prompter.prompts()[0].defaultButton,
                 platform::Answer::Yes);  // Enter keeps the files
        QVERIFY(fx.messages()[0].startsWith(QString::fromUtf8(
            "La última vez que se cerró Trelvan quedaron 2 archivos pendientes.")));
        QCOMPARE(fx.files().size(), 2);
        QCOMPARE(fx.files()[0].split('\t').value(1), QString("q0.bin"));
    }

    // Yes to the retry question opens a fresh session before the file goes again: the service
    // may have restarted while the question was open, or the session may have timed out. When
    // the batch's start commands still run, the session opening waits for them.
    void retryOpensAFreshSession_data() {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("service restarted between upload and retry") << "restart";
        QTest::newRow("session timed out before the retry") << "timeout";
        QTest::newRow("start commands of the failed session at the retry") << "commands";
    }
    void retryOpensAFreshSession() {
        QFETCH(QString, meanwhile);
        RetryPrompter answers;
        tests::DevServer::Options options;
        options.sessionTtlSeconds = meanwhile == "timeout" ? 2 : 0;
        ServiceFixture fx(options);
        connect(fx);
        platform::Prompter::setInstance(&answers);
        answers.atFirstRetry = [&] {
            if (meanwhile == "restart") QVERIFY(fx.server.restart());
            if (meanwhile == "timeout") QTest::qWait(3500);  // the user takes a while to answer
            // The batch's 001b is held or not yet sent; either way it belongs to the session that
            // the retry ends: it must not come back as a failure box.
        };
        if (meanwhile == "commands") {
            // 001b is held back; the upload beside it fails at once.
            QVERIFY(fx.server.setFault(
                {{"path", "/es/GQ2.ashx"}, {"mode", "stall"}, {"ms", 1500}, {"command", "001b"}}));
            QVERIFY(fx.server.setFault(
                {{"path", "/es/up4.ashx"}, {"mode", "status"}, {"status", 503}}));
        } else {
            // The upload fails after the batch's start commands are done.
            QVERIFY(fx.server.setFault(
                {{"path", "/es/up4.ashx"}, {"mode", "status"}, {"status", 503}, {"ms", 1500}}));
        }
        writeFile(fx.home.filePath("r.bin"), "retry me");
        const int sessionsBefore = logLines(fx.log(), "S2>");
        fx.w()->_uploadDraggedFile(fx.home.filePath("r.bin"));
        QVERIFY(QTest::qWaitFor([&] { return answers.retries > 0 && fx.w()->queue().isEmpty(); },
                                60000));
        QVERIFY(fx.waitIdle());
        QCOMPARE(answers.retries, 1);
        QCOMPARE(uploadedNames(fx), QStringList{"r.bin"});
        QCOMPARE(logLines(fx.log(), "S2>") - sessionsBefore, 2);  // the batch's and the retry's
        QVERIFY(answers.prompts[0].text.startsWith("ERROR 503: El archivo: "));
        QCOMPARE(answers.prompts.size(), 2);  // the failure and the one retry question
        QVERIFY(trvwState(fx.w()).accountReady);
    }

    // Files that wait when the connection is lost stay queued and shown; the service out of
    // reach is reported as such (not as an account problem); the reconnection sends them.
    void reconnectionSendsTheWaitingFiles() {
        RetryPrompter answers;
        ServiceFixture fx;
        connect(fx);
        platform::Prompter::setInstance(&answers);
        answers.atFirstRetry = [&] { fx.server.stop(); };
        QVERIFY(fx.server.setFault(
            {{"path", "/es/up4.ashx"}, {"mode", "status"}, {"status", 503}, {"ms", 1500}}));
        for (const char* name : {"a.bin", "b.bin"}) writeFile(fx.home.filePath(name), name);
        TTrvW* w = fx.w();
        w->FormDropFiles({fx.home.filePath("a.bin"), fx.home.filePath("b.bin")});
        // The retry's session opening finds no service: the reconnect view.
        QVERIFY(QTest::qWaitFor(
            [&] { return trvwUi(w).btnConnect->isVisibleTo(w) && !trvwWorkers(w).commandWorker; },
            60000));
        QVERIFY(!trvwWorkers(w).uploadWorker);
        QCOMPARE(w->queue().count(), 2);
        const QString address = QUrl(fx.server.baseUrl()).host() + ':' +
                                QString::number(QUrl(fx.server.baseUrl()).port());
        QCOMPARE(answers.prompts.last().text, "[S1] " + kConnectFailure +
                                                  "\r\nCausa: no se pudo conectar con " + address +
                                                  QString::fromUtf8(" (conexión rehusada)"));
        QCOMPARE(trvwUi(w).lightConn->toolTip(), QString::fromUtf8("Sin conexión con Velmora"));
        QCOMPARE(trvwUi(w).SystrayIcon->toolTip(),
                 QString::fromUtf8("Velmora tools — Sin conexión con Velmora"));
        QCOMPARE(trvwUi(w).lblInfo->text(), QString::fromUtf8("Error al conectar... Reintentelo."));
        // Both files are shown inside the window, and kept in the queue file.
        QVERIFY(trvwUi(w).gridQueue->isVisibleTo(w));
        QVERIFY(trvwUi(w).gridQueue->geometry().bottom() < w->height());
        QCOMPARE(trvwUi(w).gridQueue->model()->rowCount(), 2);
        QCOMPARE(trelvan::readStoredQueue(fx.configDir()).size(), 2);

        QVERIFY(fx.server.start());
        w->btnConnectClick();
        // Once connected, the waiting files go by themselves.
        QVERIFY(QTest::qWaitFor([&] { return w->queue().isEmpty(); }, 60000));
        QVERIFY(fx.waitIdle());
        QCOMPARE(uploadedNames(fx), QStringList({"a.bin", "b.bin"}));
        QCOMPARE(answers.retries, 1);
        QCOMPARE(trvwUi(w).lightConn->toolTip(), QString::fromUtf8("Conectado a Velmora"));
        QCOMPARE(trvwUi(w).SystrayIcon->toolTip(),
                 QString::fromUtf8("Velmora tools — Conectado a Velmora"));
        QVERIFY(!trvwUi(w).gridQueue->isVisibleTo(w));
    }

    // A 500 on the first of three files: while its failure is on screen the footer counts it
    // as "1 de 3" (no rate), the tray shows the failure at once; the retry shows as uploading
    // again; at the end one balloon for the three.
    void failureOnTheFirstOfThree() {
        ServiceFixture fx;
        connect(fx);
        TTrvW* w = fx.w();
        QSignalSpy balloons(w, &TTrvW::balloonShown);
        QStringList paths;
        for (const char* name : {"uno.bin", "dos.bin", "tres.bin"}) {
            paths << fx.home.filePath(name);
            writeFile(paths.last(), content(200'000, name[0]));
        }
        QVERIFY(fx.server.setFault({{"path", "/es/up4.ashx"},
                                    {"mode", "status"},
                                    {"status", 500},
                                    {"body", "{\"e\":\"1\",\"m\":\"Error interno\"}"}}));
        struct Seen {
            QString text, footer, trayHint;
            TTrvW::TrayLook look;
        };
        QList<Seen> seen;
        class Watch : public platform::Prompter {
        public:
            std::function<void(const platform::Prompt&)> onAsk;
            platform::Answer ask(const platform::Prompt& p) override {
                onAsk(p);
                return p.buttons.contains(platform::Answer::Yes) ? platform::Answer::Yes
                                                                 : platform::Answer::Ok;
            }
            QString openFile(const QString&, const QString&) override { return {}; }
            QStringList openFiles(const QString&, const QString&) override { return {}; }
        } watch;
        watch.onAsk = [&](const platform::Prompt& p) {
            QTest::qWait(1200);  // the box stays up a while: the detail timer ticks meanwhile
            seen << Seen{p.text, trvwUi(w).lblInfo->text(), trvwUi(w).SystrayIcon->toolTip(),
                         w->trayLook()};
        };
        platform::Prompter::setInstance(&watch);
        w->FormDropFiles(paths);
        QVERIFY(QTest::qWaitFor([&] { return w->queue().isEmpty(); }, 60000));
        QVERIFY(fx.waitIdle());
        platform::Prompter::setInstance(&fx.prompter);
        QCOMPARE(uploadedNames(fx), QStringList({"uno.bin", "dos.bin", "tres.bin"}));
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[0].text, QString::fromUtf8("ERROR 500: El archivo: uno.bin\r\nCausa: Error "
                                                 "interno\r\nno ha podido ser subido a Velmora."));
        QVERIFY(seen[1].text.startsWith(kRetryQuestion + "\r\nArchivo: uno.bin"));
        for (const Seen& s : seen) {
            QCOMPARE(s.look, TTrvW::TrayLook::Attention);
            QCOMPARE(s.trayHint,
                     QString::fromUtf8("Velmora tools — Atención: un archivo no se pudo subir"));
        }
        // Still the first file (the third may still be on its way into the queue), no rate.
        QVERIFY2(seen[0].footer.startsWith("1 de ") && !seen[0].footer.contains("/s"),
                 qPrintable(seen[0].footer));
        QCOMPARE(balloons.count(), 1);
        QCOMPARE(balloons[0][1].toString(),
                 QString::fromUtf8("3 archivos subidos a la carpeta \"Bandeja de Entrada\""));
        QCOMPARE(w->trayLook(), TTrvW::TrayLook::Connected);  // the retry succeeded
    }

    // A keep-alive that fails at every tick during a long upload: one box, the rest in the
    // log; the upload goes on and the file arrives.
    void outageDuringALongUploadGivesOneBox() {
        ServiceFixture fx;
        connect(fx);
        TTrvW* w = fx.w();
        trvwUi(w).PingTimer->setInterval(100);
        const QByteArray data = content(2 * 1024 * 1024, 'L');
        writeFile(fx.home.filePath("largo.bin"), data);
        // The upload is held by the service (a long upload); every keep-alive fails meanwhile.
        QVERIFY(fx.server.setFault({{"path", "/es/up4.ashx"}, {"mode", "hold"}, {"ms", 60000}}));
        QVERIFY(fx.server.setFault({{"path", "/es/GQ2.ashx"},
                                    {"mode", "status"},
                                    {"status", 500},
                                    {"command", "ping"},
                                    {"count", 1000}}));
        int boxes = 0;
        class Slow : public platform::Prompter {
        public:
            std::function<void()> onAsk;
            platform::Answer ask(const platform::Prompt& p) override {
                onAsk();
                return p.buttons.value(0, platform::Answer::Ok);
            }
            QString openFile(const QString&, const QString&) override { return {}; }
            QStringList openFiles(const QString&, const QString&) override { return {}; }
        } slow;
        slow.onAsk = [&] {
            ++boxes;
            QTest::qWait(300);  // the user reads it, then closes it
        };
        platform::Prompter::setInstance(&slow);
        w->_uploadDraggedFile(fx.home.filePath("largo.bin"));
        // The keep-alive fails again and again while the upload is held.
        QVERIFY(
            QTest::qWaitFor([&] { return fx.log().count("ERROR [500] Command:") >= 5; }, 30000));
        QVERIFY(fx.server.clearFaults());
        QVERIFY(QTest::qWaitFor([&] { return w->queue().isEmpty(); }, 60000));
        QVERIFY(fx.waitIdle());
        platform::Prompter::setInstance(&fx.prompter);
        QCOMPARE(boxes, 1);
        QCOMPARE(fx.files().size(), 1);
        QCOMPARE(fx.files()[0].split('\t').value(3), ServiceFixture::sha256(data));
    }

    // A batch opens one session, not one per file: a linked computer with O28 and O27 (then the
    // upload and 001b side by side), a plain login with O and the upload alone.
    void oneSessionOpeningPerBatch_data() {
        QTest::addColumn<bool>("link");
        QTest::addColumn<QString>("openingTag");
        QTest::addColumn<QString>("startAnswer");
        QTest::addColumn<int>("startCommands");
        QTest::newRow("linked computer") << true << "S2>"
                                         << "Command PR1b OK. " << 1;
        QTest::newRow("plain login") << false << "L>"
                                     << "Command PR OK. " << 0;
    }
    void oneSessionOpeningPerBatch() {
        QFETCH(bool, link);
        QFETCH(QString, openingTag);
        QFETCH(QString, startAnswer);
        QFETCH(int, startCommands);
        ServiceFixture fx;
        fx.writeConfig(fx.config(link ? QByteArray() : QByteArray("p=0\r\n")));
        fx.create();
        fx.acceptPreferences(ServiceFixture::kEmail, ServiceFixture::kPassword, link);
        QVERIFY(fx.waitConnected());
        QCOMPARE(trvwState(fx.w()).deviceLinked, link);
        QStringList paths;
        for (int i = 0; i < 3; ++i) {
            paths << fx.home.filePath(QString("lote%1.bin").arg(i));
            writeFile(paths.last(), content(500, char(i)));
        }
        for (int batch = 1; batch <= 2; ++batch) {
            const QString before = fx.log();
            fx.w()->FormDropFiles(paths);
            QVERIFY(QTest::qWaitFor([&] { return fx.w()->queue().isEmpty(); }, 60000));
            QVERIFY(fx.waitIdle());
            const QString log = fx.log();
            QCOMPARE(logLines(log, openingTag) - logLines(before, openingTag), 1);
            QCOMPARE(log.count(startAnswer) - before.count(startAnswer), startCommands);
            QCOMPARE(fx.files().size(), 3 * batch);
        }
        QVERIFY(fx.messages().isEmpty());
    }

    // The answer to the connect command arrives while the batch's first upload runs: the upload
    // view stays until the upload has ended; the web-session button meanwhile uses the session.
    void connectAnswerAndWebSessionDuringAnUpload() {
        ServiceFixture fx;
        connect(fx);
        TTrvW* w = fx.w();
        QVERIFY(fx.server.setFault({{"path", "/es/up4.ashx"}, {"mode", "stall"}, {"ms", 3000}}));
        writeFile(fx.home.filePath("largo.bin"), content(4000, 'l'));
        const int commandsBefore = fx.trace2().count("CMD>");
        w->_uploadDraggedFile(fx.home.filePath("largo.bin"));
        // 001b, the folder list and the connect command have been answered.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return fx.trace2().count("CMD>") - commandsBefore >= 3 &&
                       !trvwWorkers(w).commandWorker;
            },
            20000));
        QVERIFY(trvwWorkers(w).uploadWorker);
        QVERIFY(trvwUi(w).btnCancel->isVisibleTo(w));
        QVERIFY(trvwUi(w).TrvProgress1->isVisibleTo(w));
        QVERIFY(!trvwUi(w).btnOpen->isEnabled());
        QVERIFY(trvwUi(w).lblInfo->text() != QString("Conectado a Velmora"));

        w->btnSsnClick();
        QVERIFY(QTest::qWaitFor([&] { return !fx.browser.urls.isEmpty(); }, 20000));
        QVERIFY(fx.browser.urls[0].startsWith(fx.server.baseUrl() + "app.aspx?k="));
        QVERIFY(trvwWorkers(w).uploadWorker);  // the upload went on

        QVERIFY(fx.waitIdle(30000));
        QCOMPARE(uploadedNames(fx), QStringList{"largo.bin"});
        QCOMPARE(trvwUi(w).lblInfo->text(), QString("Archivado largo.bin"));
        QVERIFY(!trvwUi(w).btnCancel->isVisibleTo(w));
        QVERIFY(trvwUi(w).btnOpen->isEnabled());
        QVERIFY(!trvwState(w).uploadReauth);
        QVERIFY(!trvwState(w).webSessionRequested);
        QCOMPARE(fx.browser.urls.size(), 1);
        QVERIFY(fx.messages().isEmpty());
    }

    // The service scopes its session cookie to the command endpoint, or marks it Secure on a
    // plain http address: the whole jar still goes with step 2, the commands and the upload.
    void scopedSessionCookie_data() {
        QTest::addColumn<QStringList>("serviceArgs");
        QTest::addColumn<QString>("host");
        QTest::newRow("Path=/es/GQ2.ashx")
            << QStringList{"--cookie-path", "/es/GQ2.ashx"} << "127.0.0.1";
        // Not 127.0.0.1: a client may treat that one as a secure origin.
        QTest::newRow("Secure over http") << QStringList{"--cookie-secure"} << "127.0.0.2";
    }
    void scopedSessionCookie() {
        QFETCH(QStringList, serviceArgs);
        QFETCH(QString, host);
        tests::DevServer::Options options;
        options.extraArgs = serviceArgs;
        options.host = host;
        ServiceFixture fx(options);
        connect(fx);
        writeFile(fx.home.filePath("cookie.bin"), "c");
        fx.w()->_uploadDraggedFile(fx.home.filePath("cookie.bin"));
        QVERIFY(QTest::qWaitFor([&] { return fx.w()->queue().isEmpty(); }, 30000));
        QVERIFY(fx.waitIdle());
        QVERIFY2(fx.messages().isEmpty(), qPrintable(fx.messages().join(" | ")));
        QCOMPARE(uploadedNames(fx), QStringList{"cookie.bin"});
    }

    void queueSurvivesAKill() {
        ServiceFixture fx;
        connect(fx);
        QVERIFY(fx.server.setFault(
            {{"path", "/es/up4.ashx"}, {"mode", "stall"}, {"ms", 5000}, {"count", 5}}));
        QStringList paths;
        for (int i = 0; i < 3; ++i) {
            paths << fx.home.filePath(QString("k%1.bin").arg(i));
            writeFile(paths.last(), "data");
        }
        fx.w()->FormDropFiles(paths);
        // The stored queue follows the queue without a close.
        QCOMPARE(trelvan::readStoredQueue(fx.configDir()), paths);
    }
};

QTEST_MAIN(TestUpload)
#include "test_upload.moc"
