// The common form of the editor dialogs: a title, the content, Cancel and a
// filled Save. `done(true)` only after Save was accepted; Cancel, Escape or
// a press outside give `done(false)`. `canSave()` may refuse a Save (the
// dialog then stays open).
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Cindral.L10n
import Cindral.Theme
import Cindral.Widgets

AppDialog {
    id: dialog

    property var done: null
    property var canSave: null
    property bool answered: false

    modal: true
    anchors.centerIn: parent
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Material.background: Theme.surface
    Material.foreground: Theme.onSurface

    function answer(value) {
        if (answered) return
        if (value && canSave && !canSave()) return
        answered = true
        if (done) done(value)
        close()
    }

    footer: DialogFooter {
        cancelObjectName: "dialogCancel"
        saveObjectName: "dialogSave"
        onCancelClicked: dialog.answer(false)
        onSaveClicked: dialog.answer(true)
    }

    onClosed: { answer(false); destroy() }
}
