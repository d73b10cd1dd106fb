// A yes-or-no question: Cancel answers false, the filled confirm button true
// (in the error colour when destructive); closing it any other way, false.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Theme

AppDialog {
    id: dialog

    property string message
    property string confirmLabel
    property bool destructive: false
    property var done: null
    property bool answered: false

    modal: true
    anchors.centerIn: parent
    width: Math.min(400, parent ? parent.width - 48 : 400)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Material.background: Theme.surface
    Material.foreground: Theme.onSurface

    function answer(value) {
        if (answered) return
        answered = true
        if (done) done(value)
        close()
    }

    contentItem: Label {
        text: dialog.message
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: Theme.onSurfaceVariant
    }

    footer: DialogFooter {
        cancelObjectName: "confirmCancel"
        saveObjectName: "confirmAccept"
        saveText: dialog.confirmLabel.length > 0 ? dialog.confirmLabel : L10n.commonConfirm
        destructive: dialog.destructive
        onCancelClicked: dialog.answer(false)
        onSaveClicked: dialog.answer(true)
    }

    onClosed: { answer(false); destroy() }
}
