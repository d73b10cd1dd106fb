// How to reach customer support: the message, the address as selectable
// text, Close, and Copy email (copies, closes, then "Email copied").
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Theme

AppDialog {
    id: dialog

    property string address
    // Shows "Email copied" after copying (the overlay host).
    property Item snackbarHost: null
    property bool copied: false

    modal: true
    anchors.centerIn: parent
    width: Math.min(420, parent ? parent.width - 48 : 420)
    title: L10n.supportTitle
    Material.background: Theme.surface
    Material.foreground: Theme.onSurface

    contentItem: ColumnLayout {
        spacing: 12
        Label {
            Layout.fillWidth: true
            text: L10n.supportMessage
            wrapMode: Text.WordWrap
            color: Theme.onSurfaceVariant
        }
        TextEdit {
            id: addressText
            Layout.fillWidth: true
            text: dialog.address
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            font.pixelSize: 18
            font.weight: 600
            color: Theme.onSurface
            Accessible.name: dialog.address
        }
    }

    footer: DialogFooter {
        cancelText: L10n.commonClose
        saveObjectName: "copyEmail"
        saveText: L10n.supportCopyEmail
        onCancelClicked: dialog.close()
        onSaveClicked: {
            addressText.selectAll()
            addressText.copy()
            addressText.deselect()
            dialog.copied = true
            dialog.close()
        }
    }

    onClosed: {
        if (copied && snackbarHost) snackbarHost.showSnackbar(L10n.supportEmailCopied, false)
        destroy()
    }
}
