// The activity dialogs other pages open.
//   showSameAccountFxDialog(parent, model, done): model from
//     makeSameAccountFxDialog (none for no accounts: done(false) at once).
//   showActivityChargesEditor(parent, model, done): done(saved).
pragma Singleton
import QtQuick

QtObject {
    property Component fxDialog: Component { SameAccountFxDialog {} }
    property Component chargesEditor: Component { ActivityChargesEditor {} }

    function showSameAccountFxDialog(parent, model, done) {
        if (!model || !parent) {
            if (done) done(false)
            return null
        }
        const d = fxDialog.createObject(parent, { model: model, done: done })
        d.open()
        return d
    }

    function showActivityChargesEditor(parent, model, done) {
        if (!model || !parent) {
            if (done) done(false)
            return null
        }
        const d = chargesEditor.createObject(parent, { model: model })
        if (done) model.finished.connect(done)
        d.open()
        return d
    }
}
