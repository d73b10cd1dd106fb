// The shared dialogs. confirm(title, message, confirmLabel, destructive,
// done): done(true) only when the user confirmed; any other way out is
// false. supportEmail(address): the customer-support dialog; copying the
// address closes it and shows "Email copied".
pragma Singleton
import QtQuick

QtObject {
    property Item host: null

    function confirm(title, message, confirmLabel, destructive, done) {
        if (!host) { if (done) done(false); return null }
        return host.openConfirm(title, message, confirmLabel || "", destructive === true, done)
    }

    function supportEmail(address) {
        if (!host) return null
        return host.openSupport(address)
    }
}
