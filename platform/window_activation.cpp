#include "platform/window_activation.h"

#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <cstring>

#if __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
#define VELMORA_HAVE_XCB 1
#endif

namespace platform {

QString launchToken() {
    const QString wayland = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    if (!wayland.isEmpty()) return wayland;
    return qEnvironmentVariable("DESKTOP_STARTUP_ID");
}

#ifdef VELMORA_HAVE_XCB
namespace {
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}

// The launch time in a startup id "..._TIME<time>"; 0 when it has none.
uint32_t launchTime(const QByteArray& id) {
    const qsizetype at = id.lastIndexOf("_TIME");
    if (at < 0) return 0;
    bool ok = false;
    const uint32_t t = id.mid(at + 5).toUInt(&ok);
    return ok ? t : 0;
}

void activateX11(xcb_connection_t* c, xcb_window_t window, const QByteArray& id) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen) return;
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_STARTUP_ID"), utf8, 8,
                        uint32_t(id.size()), id.constData());
    // Activation with the time of the user's action in the launcher, as a focus-stealing
    // prevention expects.
    xcb_client_message_event_t active{};
    active.response_type = XCB_CLIENT_MESSAGE;
    active.format = 32;
    active.window = window;
    active.type = atom(c, "_NET_ACTIVE_WINDOW");
    active.data.data32[0] = 1;  // from an application
    active.data.data32[1] = launchTime(id);
    xcb_send_event(c, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&active));
    // Startup notification: "remove" ends the launcher's busy cursor; the text travels in
    // pieces of 20 bytes, the first as _NET_STARTUP_INFO_BEGIN, the terminating zero included.
    QByteArray text =
        "remove: ID=\"" + QByteArray(id).replace('\\', "\\\\").replace('"', "\\\"") + '"';
    text.append('\0');
    const xcb_atom_t begin = atom(c, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom(c, "_NET_STARTUP_INFO");
    for (qsizetype at = 0; at < text.size(); at += 20) {
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 8;
        m.window = window;
        m.type = at == 0 ? begin : more;
        memcpy(m.data.data8, text.constData() + at, size_t(qMin<qsizetype>(20, text.size() - at)));
        xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char*>(&m));
    }
    xcb_flush(c);
}
}  // namespace
#endif

void activateWithToken(QWidget* window, const QString& token) {
    if (!window) return;
    const bool wayland = QGuiApplication::platformName().startsWith(u"wayland");
    // Qt's Wayland activation reads the token from the environment when it activates a window.
    if (wayland && !token.isEmpty()) qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
#ifdef VELMORA_HAVE_XCB
    if (!token.isEmpty() && QGuiApplication::platformName() == u"xcb") {
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
            activateX11(x11->connection(), xcb_window_t(window->winId()), token.toUtf8());
    }
#endif
}

}  // namespace platform
