// Gallery of the picture controls in their looks, written as PNG files for review:
//   controls_gallery <output folder>
// Run under a display (scripts/screenshots uses xvfb-run).

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>

#include "assets/assets.h"
#include "trelvan/controls/trv_progress.h"
#include "trelvan/controls/vl_btn.h"
#include "trelvan/controls/vl_pan.h"

namespace {

// Set by main() before the first picture is saved; save() resolves its file names against it.
QString outDir;

// grab() renders the widget with its children into a pixmap, so nothing has to be shown on screen.
void save(QWidget* w, const QString& name) { w->grab().save(QDir(outDir).filePath(name)); }

// A child widget does not paint its Window colour unless autoFillBackground is on. Returning the
// widget lets callers create and colour it in one expression.
QWidget* filled(QWidget* w, const QColor& color) {
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, color);
    w->setPalette(pal);
    return w;
}

// Sends the press straight to the widget, at its centre. No release follows, so the widget is
// still in its pressed look when it is grabbed.
void press(QWidget* w) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent e(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// frame: 0 normal, 1 mouse over, 2 pressed.
Tvl_btn* button(QWidget* parent, const char* strip, int frame, const QString& text = {}) {
    auto* b = new Tvl_btn(parent);
    b->setBtnPNG(assets::picture(QString::fromLatin1(strip)));
    if (!text.isEmpty()) {
        b->setBtnText(text);
        QPalette pal = b->palette();
        pal.setColor(QPalette::WindowText, Qt::white);
        b->setPalette(pal);
        QFont f = b->font();
        f.setBold(true);
        f.setPointSize(8);
        b->setFont(f);
    }
    if (frame == 1) b->setFakeOutOver(true);
    // Comes last because press() takes the centre from the size the button has at that moment.
    if (frame == 2) press(b);
    return b;
}

// With a second picture, setActive() chooses which of the two is seen; without one the panel is
// plain artwork.
Tvl_pan* panel(QWidget* parent, const char* off, const char* on = nullptr) {
    auto* p = new Tvl_pan(parent);
    p->setImgPNG0(assets::picture(QString::fromLatin1(off)));
    if (on) p->setImgPNG1(assets::picture(QString::fromLatin1(on)));
    return p;
}

TTrvProgress* dropTarget(QWidget* parent) {
    auto* t = new TTrvProgress(parent);
    t->setPngIdle(assets::picture(QString::fromLatin1(assets::kProgressIdle)));
    t->setPngProgress(assets::picture(QString::fromLatin1(assets::kProgressUploading)));
    t->setPngBar(assets::picture(QString::fromLatin1(assets::kProgressBar)));
    QFont f = t->font();
    // A size in pixels keeps the text in proportion to the fixed pictures whatever the DPI of the
    // display.
    f.setPixelSize(14);
    t->setFont(f);
    return t;
}

// The main window's short form with its controls in place: background, minimise button,
// drop target, the band above the footer and the footer.
QWidget* windowPreview(int progress, bool connected) {
    // A negative progress stands for idle, zero or more for an upload in that state. The window
    // has no parent, and all that is built below belongs to it through its parent links.
    auto* win = filled(new QWidget, QColor(0x80, 0x40, 0x00));
    win->setFixedSize(250, 184);
    // Created first so that it lies lowest; siblings made later are stacked above it.
    panel(win, assets::kBackground);
    button(win, assets::kBtnClose, 0)->move(230, 11);
    auto* target = dropTarget(win);
    target->move(6, 66);
    target->setFolderCaption(QStringLiteral("Bandeja de Entrada"));
    if (progress >= 0) {
        target->setUploadName(QStringLiteral("Factura-2024-0117.pdf"));
        // 1288490 / 1048576 is about 1.23, so this is a file of 1.23 MB.
        target->setUploadSize(1288490);
        target->setIdle(false);
        target->setProgress(progress);
    }
    auto* band = panel(win, assets::kMenuBand);
    // The band starts two pixels above the footer, which is created later and covers whatever of
    // the band reaches further down.
    band->move(0, 153);
    auto* footer = filled(new QWidget(win), Qt::black);
    // 155 + 29 = 184, flush with the bottom of the window.
    footer->setGeometry(0, 155, 250, 29);
    auto* light = panel(footer, assets::kLightOff, assets::kLightOn);
    light->setActive(connected);
    light->move(2, 2);
    const bool uploading = progress >= 0;
    // An upload takes precedence over the connection state in the text.
    auto* info = new QLabel(uploading   ? QStringLiteral("Subiendo archivo...")
                            : connected ? QStringLiteral("Conectado a Velmora")
                                        : QStringLiteral("Sin conexión"),
                            footer);
    // While uploading, the text starts at 48 to clear the animation (28 to 44) and ends at 143,
    // before the cancel button at 149. Otherwise it runs from 28 to 163, just short of the first
    // button at 166.
    info->setGeometry(uploading ? 48 : 28, 7, uploading ? 95 : 135, 17);
    info->setStyleSheet(QStringLiteral("color: #888888; font-size: 8pt;"));
    // The buttons are placed from right to left, in steps of 17 plus a gap of 3: x goes from 246
    // to 226, 206, 186 and 166. The cancel button then goes to 166 - 17 = 149.
    int x = 250 - 4;
    for (const char* strip :
         {assets::kBtnPrefs, assets::kBtnSsn, assets::kBtnOpcs, assets::kBtnOpen}) {
        x -= 17 + 3;
        button(footer, strip, 0)->move(x, 5);
    }
    if (progress >= 0) {
        auto* anim = new QLabel(footer);
        auto* movie = new QMovie(QString::fromLatin1(assets::kActivity), {}, anim);
        // No event loop runs here, so the movie would not advance by itself; it is stepped by hand
        // and one frame is kept as a still.
        for (int i = 0; i < 3; ++i) movie->jumpToNextFrame();
        anim->setPixmap(movie->currentPixmap());
        anim->setGeometry(28, 6, 16, 16);
        button(footer, assets::kBtnCancel, 0)->move(x - 17, 5);
    }
    return win;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screenshots");
    // Creates missing parent folders too; save() does not create any.
    QDir().mkpath(outDir);

    // Buttons: one row per strip, the columns normal, mouse over, pressed.
    {
        auto* sheet = filled(new QWidget, QColor(0x1A, 0x0D, 0x03));
        auto* grid = new QGridLayout(sheet);
        grid->setSpacing(14);
        grid->setContentsMargins(16, 16, 16, 16);
        const char* titles[] = {"normal", "mouse over", "pressed"};
        // Column 0 is kept for the strip names and row 0 for these titles, hence c + 1 here and r
        // = 1 below.
        for (int c = 0; c < 3; ++c) {
            auto* l = new QLabel(QString::fromLatin1(titles[c]));
            l->setStyleSheet(QStringLiteral("color: #F0C8A0;"));
            grid->addWidget(l, 0, c + 1, Qt::AlignCenter);
        }
        const std::pair<const char*, const char*> rows[] = {
            {"btnPrefs", assets::kBtnPrefs},    {"btnOpcs", assets::kBtnOpcs},
            {"btnSsn", assets::kBtnSsn},        {"btnOpen", assets::kBtnOpen},
            {"btnCancel", assets::kBtnCancel},  {"btnClose", assets::kBtnClose},
            {"btnConnect", assets::kBtnConnect}};
        // The row number also picks the look of a cell: 6 is btnClose, on the window colour, and 7
        // is btnConnect, the one with a caption. Moving entries in rows means changing those
        // numbers with them.
        int r = 1;
        for (const auto& [name, strip] : rows) {
            auto* l = new QLabel(QString::fromLatin1(name));
            l->setStyleSheet(QStringLiteral("color: #D8B89A;"));
            grid->addWidget(l, r, 0);
            for (int c = 0; c < 3; ++c) {
                // The header button sits on the window colour, the others on the black footer.
                auto* cell = filled(new QWidget, r == 6 ? QColor(0x80, 0x40, 0x00) : Qt::black);
                cell->setFixedSize(96, 33);
                auto* b = button(cell, strip, c, r == 7 ? QStringLiteral("Conectar") : QString());
                // Centres the button in its cell, so it has to follow button(), which gives it its
                // picture and text.
                b->move((cell->width() - b->width()) / 2, (cell->height() - b->height()) / 2);
                grid->addWidget(cell, r, c + 1);
            }
            ++r;
        }
        auto* lights = filled(new QWidget, Qt::black);
        // Two lights share one cell: off on the left, on at the right. The second gets both
        // pictures, since setActive(true) needs one to switch to.
        lights->setFixedSize(96, 33);
        panel(lights, assets::kLightOff)->move(20, 3);
        auto* on = panel(lights, assets::kLightOff, assets::kLightOn);
        on->setActive(true);
        on->move(52, 3);
        auto* l = new QLabel(QStringLiteral("lightConn"));
        l->setStyleSheet(QStringLiteral("color: #D8B89A;"));
        grid->addWidget(l, r, 0);
        grid->addWidget(lights, r, 1);
        // The sheet is never shown, so its layout has to be applied before the grab.
        sheet->adjustSize();
        save(sheet, QStringLiteral("buttons.png"));
    }

    // The drop target on the window background: idle, uploading at 33 %, processing.
    {
        const std::pair<int, const char*> looks[] = {
            {-1, "drop-target-idle.png"}, {33, "drop-target-33.png"}, {100, "drop-target-100.png"}};
        // Each look gives two files: the whole window under a "window-" name, and a strip from y =
        // 60 to 150. The target begins at y = 66, which leaves 6 pixels of background above it,
        // and the band at 153 stays out.
        for (const auto& [progress, file] : looks) {
            QWidget* win = windowPreview(progress, true);
            save(win, QStringLiteral("window-") + QString::fromLatin1(file));
            // The control alone, cut out of the window with a margin of the background.
            win->grab(QRect(0, 60, 250, 90)).save(QDir(outDir).filePath(QString::fromLatin1(file)));
        }
        save(windowPreview(-1, false), QStringLiteral("window-offline.png"));
    }

    // Small pictures: folders, tray item, preferences selector, icon.
    {
        auto* sheet = filled(new QWidget, QColor(0xF4, 0xF1, 0xEE));
        auto* grid = new QGridLayout(sheet);
        grid->setSpacing(12);
        grid->setContentsMargins(16, 16, 16, 16);
        int c = 0;
        // Captures c by reference and moves it on, so each call takes the next column. A new row
        // has to set c back to 0 first.
        auto add = [&](const char* path, int row) {
            auto* l = new QLabel;
            l->setPixmap(assets::picture(QString::fromLatin1(path)));
            grid->addWidget(l, row, c++, Qt::AlignCenter);
        };
        // Folder pictures are numbered 2 to 5; other numbers have no picture.
        for (int i = 2; i <= 5; ++i) {
            auto* l = new QLabel;
            l->setPixmap(assets::picture(assets::folderImage(i)));
            grid->addWidget(l, 0, c++, Qt::AlignCenter);
        }
        add(assets::kTrayClose, 0);
        c = 0;
        for (const char* p : {assets::kPrefsCuenta, assets::kPrefsSeguridad,
                              assets::kPrefsHistorico, assets::kPrefsAyuda, assets::kNoAccount})
            add(p, 1);
        c = 0;
        // Each icon is shown from the file made for that size, so none is scaled.
        for (int s : {16, 24, 32, 48, 64}) {
            auto* l = new QLabel;
            l->setPixmap(QPixmap(QStringLiteral(":/icons/trelvan-%1.png").arg(s)));
            grid->addWidget(l, 2, c++, Qt::AlignCenter);
        }
        auto* rows = filled(new QWidget, QColor(0x21, 0x21, 0x21));
        // Two queue rows of 29 pixels make the height of 58.
        rows->setFixedSize(227, 58);
        for (int i = 0; i < 2; ++i) {
            auto* bg = new QLabel(rows);
            bg->setPixmap(assets::picture(QString::fromLatin1(assets::kQueueRow)));
            // These labels are in no layout, so each is placed by hand and needs adjustSize() to
            // fit its content. The background is created first in each row so that the texts lie
            // above it.
            bg->move(0, i * 29);
            bg->adjustSize();
            auto* end = new QLabel(rows);
            end->setPixmap(assets::picture(QString::fromLatin1(assets::kQueuePending)));
            end->move(201, i * 29);
            end->adjustSize();
            auto* name = new QLabel(i ? QStringLiteral("Contrato alquiler.docx")
                                      : QStringLiteral("Factura-2024-0118.pdf"),
                                    rows);
            name->setStyleSheet(QStringLiteral("color: white; font-size: 8pt;"));
            name->move(3, i * 29 + 1);
            name->adjustSize();
            auto* size =
                new QLabel(i ? QStringLiteral("48,2 KB") : QStringLiteral("1,23 MB"), rows);
            size->setStyleSheet(QStringLiteral("color: #BBBBBB; font-size: 7pt;"));
            size->move(3, i * 29 + 15);
            size->adjustSize();
        }
        // Spans six columns so that its 227 pixels do not stretch a single column of the small
        // pictures above.
        grid->addWidget(rows, 3, 0, 1, 6);
        sheet->adjustSize();
        save(sheet, QStringLiteral("pictures.png"));
    }
    return 0;
}
