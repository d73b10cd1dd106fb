// Answers a page view model's bridge: snack bars, confirmations and
// navigation go to the shell's shared widgets and router.
import QtQuick
import Cindral.Widgets

Connections {
    // Handlers read `bridge` itself: the file's own id does not resolve in
    // them, and a question would end in a ReferenceError instead of a dialog.
    property var bridge

    target: bridge
    ignoreUnknownSignals: true

    function onSnackbarRequested(message, isError) { AppSnackbar.show(message, isError) }
    function onConfirmRequested(ticket, title, message, confirmLabel, destructive) {
        const b = bridge
        const shown = AppDialogs.confirm(title, message, confirmLabel, destructive, function(ok) { b.answer(ticket, ok) })
        if (!shown) b.answer(ticket, false)
    }
    function onPushRequested(location) {
        if (typeof appRouter !== "undefined" && appRouter) appRouter.push(location)
    }
}
