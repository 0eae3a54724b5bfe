// A Qt generic plugin that tests load into the real programs to read what their windows show,
// without any hook in the programs themselves:
//
//   QT_PLUGIN_PATH=<build>/tests/plugins QT_QPA_GENERIC_PLUGINS=velmorawidgetdump
//   VELMORA_WIDGET_DUMP=<file>
//
// Every 200 ms it rewrites <file> with a JSON array of the top-level windows (shown or not): class,
// object name, title, whether shown, a message box's text, the texts of named widgets and
// actions, the list entries of item views and the buttons' texts, whether a window is minimised
// and whether it is the active one. A test drives the program by writing "<file>.cmd" with lines
// "trigger <action object name>", "minimize <window object name>" or "press <widget object
// name>" (a picture control's click); the file is removed once read.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGenericPlugin>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>

namespace {

QString widgetText(QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
    return {};
}

QJsonObject describe(QWidget* window) {
    QJsonObject o;
    o["class"] = QString::fromLatin1(window->metaObject()->className());
    o["name"] = window->objectName();
    o["title"] = window->windowTitle();
    o["shown"] = window->isVisible();
    o["minimized"] = bool(window->windowState() & Qt::WindowMinimized);
    o["active"] = QApplication::activeWindow() == window;
    if (auto* box = qobject_cast<QMessageBox*>(window)) o["text"] = box->text();
    QJsonObject named;
    QJsonArray buttons;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (auto* b = qobject_cast<QAbstractButton*>(w);
            b && b->isVisibleTo(window) && !b->text().isEmpty())
            buttons.append(b->text());
        if (w->objectName().isEmpty() || w->objectName().startsWith(u"qt_")) continue;
        QJsonObject entry;
        entry["class"] = QString::fromLatin1(w->metaObject()->className());
        entry["text"] = widgetText(w);
        entry["toolTip"] = w->toolTip();
        entry["shown"] = w->isVisibleTo(window);
        if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
            QJsonArray items;
            for (int r = 0; r < view->model()->rowCount(); ++r)
                items.append(view->model()->index(r, 0).data().toString());
            entry["items"] = items;
        }
        named[w->objectName()] = entry;
    }
    for (QAction* a : window->findChildren<QAction*>()) {
        if (a->objectName().isEmpty() || a->objectName().startsWith(u"qt_")) continue;
        named[a->objectName()] = QJsonObject{{"class", "QAction"}, {"text", a->text()}};
    }
    o["widgets"] = named;
    o["buttons"] = buttons;
    return o;
}

class WidgetDump : public QObject {
public:
    explicit WidgetDump(const QString& path) : path_(path) {
        connect(&timer_, &QTimer::timeout, this, &WidgetDump::tick);
        timer_.start(200);
    }

private:
    void tick() {
        QJsonArray windows;
        for (QWidget* w : QApplication::topLevelWidgets()) windows.append(describe(w));
        QSaveFile out(path_);
        if (out.open(QIODevice::WriteOnly)) {
            out.write(QJsonDocument(windows).toJson());
            out.commit();
        }
        QFile cmd(path_ + QStringLiteral(".cmd"));
        if (!cmd.open(QIODevice::ReadOnly)) return;
        const QList<QByteArray> lines = cmd.readAll().split('\n');
        cmd.remove();
        for (const QByteArray& line : lines) {
            if (line.startsWith("minimize ")) {
                const QString name = QString::fromUtf8(line.mid(9).trimmed());
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->objectName() == name) w->showMinimized();
                continue;
            }
            if (line.startsWith("press ")) {
                const QString name = QString::fromUtf8(line.mid(6).trimmed());
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (QWidget* control = w->findChild<QWidget*>(name))
                        QMetaObject::invokeMethod(control, "press", Qt::QueuedConnection);
                continue;
            }
            if (!line.startsWith("trigger ")) continue;
            const QString name = QString::fromUtf8(line.mid(8).trimmed());
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* a = w->findChild<QAction*>(name)) {
                    QMetaObject::invokeMethod(a, &QAction::trigger, Qt::QueuedConnection);
                    break;  // a menu is a window of its own and holds the same action
                }
            }
        }
    }

    QString path_;
    QTimer timer_;
};

}  // namespace

class WidgetDumpPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "widget_dump_plugin.json")
public:
    QObject* create(const QString&, const QString&) override {
        const QString path = qEnvironmentVariable("VELMORA_WIDGET_DUMP");
        return path.isEmpty() ? nullptr : new WidgetDump(path);
    }
};

#include "widget_dump_plugin.moc"
