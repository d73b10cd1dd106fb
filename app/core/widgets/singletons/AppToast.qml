// AppToast.show(message): a brief message above everything, also above open
// dialogs; it ignores the pointer and goes after 2200 ms. Toasts do not
// replace each other. Without a toast host it falls back to a snack bar;
// with neither, nothing happens.
pragma Singleton
import QtQuick

QtObject {
    // The overlay layer of the application (AppOverlayHost sets it).
    property Item host: null
    // The snack bar host to fall back on.
    property Item snackbarHost: null

    function show(message) {
        if (host && host.showToast) {
            host.showToast(message)
            return
        }
        if (snackbarHost && snackbarHost.showSnackbar) snackbarHost.showSnackbar(message, false)
    }
}
