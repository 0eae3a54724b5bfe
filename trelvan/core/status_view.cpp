/*
 * Maps the program's state to what the window and the tray show. Both functions compute their
 * result from the argument alone and keep nothing between calls, so they can be called in any
 * order. statusLook() fills in one set of flags per view, while trayState() is a ranked chain of
 * tests in which the first match wins.
 */
#include "trelvan/core/status_view.h"

namespace trelvan {

StatusLook statusLook(StatusView view) {
    // Each case sets only what it needs; whatever it leaves out keeps the StatusLook default, so a
    // changed default affects every view that doesn't set that field.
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
            // The footer is the sole difference from Connected.
            if (view == StatusView::UserCanceled) look.footer = StatusText::Cancelled;
            break;
        case StatusView::Wait4Reconnect:
        case StatusView::Unreachable:
        case StatusView::NoAccount:
            look.lightShown = true;
            look.lightHint = view == StatusView::Unreachable ? StatusText::Unreachable
                                                             : StatusText::NoConnection;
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
        // Unlike Connected, this leaves dropTargetIdle, prefsButton, openEnabled and optionButtons
        // at their defaults.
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

TrayState trayState(const TrayInputs& in) {
    // Called only once an attention value is known to be set, so the default branch stands for the
    // remaining failures, not for None.
    const auto attention = [&] {
        switch (in.attention) {
            case Attention::Link:
                return TrayState{TrayLook::Attention, TrayHint::AccountRefused};
            case Attention::Queue:
                return TrayState{TrayLook::Attention, TrayHint::QueueNotSaved};
            default:
                return TrayState{TrayLook::Attention, TrayHint::FileNotSent};
        }
    };
    // Tested before uploading: with both set, the failure shows instead of the progress.
    if (in.uploadFailing) return {TrayLook::Attention, TrayHint::FileNotSent};
    if (in.uploading) return {TrayLook::Uploading, TrayHint::UploadDetail};
    // An unsaved queue outranks being unreachable, while the other attention values wait until
    // after that test.
    if (in.attention == Attention::Queue) return attention();
    // Out of reach says so, whatever an earlier failure was: it is why nothing goes now.
    if (in.unreachable && !in.connected) return {TrayLook::Offline, TrayHint::Unreachable};
    if (in.attention != Attention::None) return attention();
    if (in.connected) return {TrayLook::Connected, TrayHint::Connected};
    if (in.unreachable) return {TrayLook::Offline, TrayHint::Unreachable};
    return {TrayLook::Offline, in.hasAccount ? TrayHint::NoConnection : TrayHint::NoAccount};
}

}  // namespace trelvan
