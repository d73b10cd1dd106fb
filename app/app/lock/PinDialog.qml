// The modal PIN entry: the PIN, and with confirm the repeated PIN. Not
// dismissed by clicking outside it.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.L10n

Dialog {
    id: dialog
    objectName: "pinDialog"

    // PinDialogModel.
    property QtObject model

    modal: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: parent
    title: model ? model.title : ""

    function submit() { dialog.model.submit(pinField.text, repeatField.text) }

    Connections {
        target: dialog.model
        function onFinished() { dialog.close() }
    }

    ColumnLayout {
        width: 320
        spacing: 12
        PinField {
            id: pinField
            objectName: "pinDialogField"
            Layout.fillWidth: true
            placeholderText: L10n.pinEnterTitle
            focus: true
            onAccepted: dialog.model.confirm ? repeatField.forceActiveFocus() : dialog.submit()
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

    footer: DialogButtonBox {
        Button {
            objectName: "pinDialogCancel"
            flat: true
            text: L10n.commonCancel
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            onClicked: dialog.model.cancel()
        }
        Button {
            objectName: "pinDialogConfirm"
            highlighted: true
            text: L10n.commonConfirm
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            onClicked: dialog.submit()
        }
    }

    onOpened: pinField.forceActiveFocus()
}
