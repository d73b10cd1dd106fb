// The modal PIN entry: the PIN, and with confirm the repeated PIN. Not
// dismissed by clicking outside it.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Widgets

AppDialog {
    id: dialog
    objectName: "pinDialog"

    // PinDialogModel.
    property QtObject model

    modal: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: parent
    // The title sits in the content so the card draws as one piece.
    contentWidth: 320
    padding: 24
    bottomPadding: 8

    function submit() { dialog.model.submit(pinField.text, repeatField.text) }

    Connections {
        target: dialog.model
        function onFinished() { dialog.close() }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        Accessible.role: Accessible.Dialog
        Accessible.name: dialog.model ? dialog.model.title : ""
        Label {
            objectName: "pinDialogTitle"
            Layout.fillWidth: true
            Layout.bottomMargin: 8
            wrapMode: Text.WordWrap
            text: dialog.model ? dialog.model.title : ""
            font.pixelSize: 20
            font.weight: Font.Medium
        }
        Label {
            text: L10n.pinEnterTitle
            font.pixelSize: 13
            opacity: 0.75
        }
        PinField {
            id: pinField
            objectName: "pinDialogField"
            Layout.fillWidth: true
            placeholderText: L10n.pinEnterTitle
            focus: true
            onAccepted: dialog.model.confirm ? repeatField.forceActiveFocus() : dialog.submit()
        }
        Label {
            visible: repeatField.visible
            text: L10n.pinConfirmTitle
            font.pixelSize: 13
            opacity: 0.75
        }
        PinField {
            id: repeatField
            objectName: "pinDialogRepeatField"
            visible: dialog.model && dialog.model.confirm
            Layout.fillWidth: true
            placeholderText: L10n.pinConfirmTitle
            onAccepted: dialog.submit()
        }
        Label {
            objectName: "pinDialogError"
            visible: dialog.model && dialog.model.errorText.length > 0
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            color: dialog.Material.color(Material.Red)
            text: dialog.model ? dialog.model.errorText : ""
        }
    }

    footer: DialogFooter {
        cancelObjectName: "pinDialogCancel"
        saveObjectName: "pinDialogConfirm"
        saveText: L10n.commonConfirm
        onCancelClicked: dialog.model.cancel()
        onSaveClicked: dialog.submit()
    }

    onOpened: pinField.forceActiveFocus()
}
