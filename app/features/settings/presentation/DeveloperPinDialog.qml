// The developer PIN gate: four digits, obscured; a wrong or short entry keeps
// the dialog open with the error line. Not dismissed by clicking outside.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Theme
import Cindral.Widgets

AppDialog {
    id: dialog
    objectName: "developerPinDialog"

    // DeveloperPinDialogViewModel.
    property QtObject model

    modal: true
    closePolicy: Popup.NoAutoClose
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    anchors.centerIn: parent
    title: L10n.developerPinTitle
    contentWidth: 320

    Connections {
        target: dialog.model
        function onFinished() { dialog.close() }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 12
        Label {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: L10n.developerPinMessage
        }
        AppTextField {
            id: pinField
            objectName: "developerPinField"
            Layout.fillWidth: true
            label: L10n.developerPinHint
            Accessible.name: L10n.developerPinHint
            echoMode: TextInput.Password
            passwordCharacter: "\u2022"
            inputMethodHints: Qt.ImhDigitsOnly
            maximumLength: 4
            focus: true
            onTextEdited: {
                const kept = dialog.model.filterInput(text)
                if (kept !== text) text = kept
            }
            onAccepted: dialog.model.submit(text)
        }
        Label {
            objectName: "developerPinError"
            visible: dialog.model && dialog.model.errorText.length > 0
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            color: dialog.Material.color(Material.Red)
            text: dialog.model ? dialog.model.errorText : ""
        }
    }

    footer: DialogFooter {
        cancelObjectName: "developerPinCancel"
        saveObjectName: "developerPinConfirm"
        saveText: L10n.commonConfirm
        onCancelClicked: dialog.model.cancel()
        onSaveClicked: dialog.model.submit(pinField.text)
    }
}
