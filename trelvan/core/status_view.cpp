#include "trelvan/core/status_view.h"

namespace trelvan {

StatusLook statusLook(StatusView view) {
    StatusLook look;
    switch (view) {
        case StatusView::Connecting:
            look.lightShown = true;
            look.activity = true;
            look.footer = StatusText::ConnectingToService;
            break;
        case StatusView::Connected:
        case StatusView::UserCanceled:
            look.connected = true;
            look.dropTarget = true;
            look.dropTargetIdle = true;
            look.lightLit = true;
            look.lightShown = true;
            look.lightHint = StatusText::ConnectedToService;
            look.prefsButton = true;
            look.openEnabled = true;
            look.optionButtons = true;
            if (view == StatusView::UserCanceled) look.footer = StatusText::Cancelled;
            break;
        case StatusView::Wait4Reconnect:
        case StatusView::NoAccount:
            look.lightShown = true;
            look.lightHint = StatusText::NoConnection;
            look.prefsButton = true;
            if (view == StatusView::NoAccount) {
                // Nothing to reconnect with: the welcome pictures ask for an account instead.
                look.forgetsAccount = true;
                look.welcome = true;
                look.footer = StatusText::Empty;
            } else {
                look.connectButton = true;
                look.footer = StatusText::ConnectError;
            }
            break;
        case StatusView::Uploading:
            look.connected = true;
            look.dropTarget = true;
            look.lightLit = true;
            look.activity = true;
            look.footer = StatusText::Empty;
            look.cancelButton = true;
            break;
    }
    return look;
}

}  // namespace trelvan
