// Shows the preferences window on one page with sample content, for screenshots under Xvfb:
//   prefs_preview <page 0-4> [linked] [--grab out.png] [--resources pictures.rcc]
//                [--long-help]
// With --grab it saves the window's own picture and ends; otherwise it stays open. --resources
// registers a binary resource file (rcc -binary) that holds the selector's :/prefs/ pictures.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QResource>
#include <QTabWidget>
#include <QTimer>

#include "trelvan/config/preferences_dialog.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int page = args.size() > 1 ? args.at(1).toInt() : 0;
    const bool linked = args.contains("linked");
    const int grabAt = args.indexOf("--grab");
    const int resourcesAt = args.indexOf("--resources");
    if (resourcesAt > 0 && resourcesAt + 1 < args.size())
        QResource::registerResource(args.at(resourcesAt + 1));

    TprefsW w;
    w._setVersion("129");
    w._setLinked(linked);
    w.pr_email->setText("ana@example.com");
    if (!linked) w.pr_pass->setText("secreto");
    w.proxy_user->setText("proxyuser");
    w.proxy_password->setText("proxypass");
    w.txtHisto->appendPlainText("I>14/12/2024 10:02:11 - Trelvan 129 en ANA-PC, Debian 12");
    w.txtHisto->appendPlainText("S1>14/12/2024 10:02:12 - Sesión de dispositivo (paso 1)");
    w.txtHisto->appendPlainText("Q>14/12/2024 10:03:40 - informe-trimestral.pdf (1.25 MB)");
    w.Memo1->appendPlainText("POST https://app.velmora.es/es/up4.ashx 200");
    w.Memo2->appendPlainText("POST https://app.velmora.es/es/GQ2.ashx 200");
    if (page == 4) {
        w.lblFooterDblClick();
    } else {
        w.findChild<QListWidget*>("ListBox1")->setCurrentRow(page);
    }
    if (args.contains("--long-help")) {  // as if the help document were long
        QString text;
        for (int i = 1; i <= 40; ++i) text += QString("Línea %1 del texto de ayuda.\n").arg(i);
        w.findChild<QLabel*>("lblHelpURL")->setText(text);
    }
    w.show();
    if (grabAt > 0 && grabAt + 1 < args.size()) {
        const QString out = args.at(grabAt + 1);
        QTimer::singleShot(500, &w, [&w, out] {
            w.grab().save(out);
            qApp->quit();
        });
    }
    return app.exec();
}
