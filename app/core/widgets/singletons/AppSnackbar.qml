// AppSnackbar.show(message, isError): a bar fixed at the bottom of the page
// area with a close button; a new one replaces the one shown; hide() takes
// it away. Without a host, nothing happens.
pragma Singleton
import QtQuick

QtObject {
    property Item host: null

    function show(message, isError) {
        if (host && host.showSnackbar) host.showSnackbar(message, isError === true)
    }

    // Takes away a bar whose news the page has overtaken.
    function hide() {
        if (host && host.hideSnackbar) host.hideSnackbar()
    }
}
