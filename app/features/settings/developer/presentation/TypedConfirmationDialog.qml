// The typed confirmation of a dangerous action: the destructive button is
// usable only while the field holds the word (the model decides). Every way
// of closing other than that button answers no.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Theme
import Cindral.Widgets

AppDialog {
    id: dialog
    objectName: "typedConfirmationDialog"

    // A TypedConfirmation.
    property QtObject model

    modal: true
    anchors.centerIn: parent
    width: Math.min(440, parent ? parent.width - 32 : 440)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    title: model ? model.title : ""
    onClosed: if (model) model.cancel()

    Connections {
        target: dialog.model
        function onFinished() { dialog.close() }
    }

    contentItem: Flickable {
        implicitHeight: Math.min(body.implicitHeight, 360)
        contentHeight: body.implicitHeight
        clip: true
        ColumnLayout {
            id: body
            width: parent.width
            spacing: 16
            Label {
                Layout.fillWidth: true
                text: dialog.model ? dialog.model.message : ""
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Theme.onSurfaceVariant
            }
            AppTextField {
                id: wordField
                objectName: "typedConfirmationField"
                Layout.fillWidth: true
                label: dialog.model ? dialog.model.fieldLabel : ""
                Accessible.name: label
                inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                text: dialog.model ? dialog.model.text : ""
                onTextEdited: if (dialog.model) dialog.model.text = text
                onAccepted: if (dialog.model) dialog.model.confirm()
                focus: true
            }
            CheckBox {
                objectName: "typedConfirmationDeleteLocal"
                visible: dialog.model && dialog.model.offersDeleteLocal
                Layout.fillWidth: true
                text: dialog.model ? dialog.model.deleteLocalLabel : ""
                Accessible.name: text
                checked: dialog.model ? dialog.model.deleteLocal : false
                onToggled: dialog.model.deleteLocal = checked
            }
        }
    }

    footer: DialogFooter {
        cancelObjectName: "typedConfirmationCancel"
        saveObjectName: "typedConfirmationConfirm"
        saveText: dialog.model ? dialog.model.confirmLabel : ""
        canSave: dialog.model ? dialog.model.canConfirm : false
        destructive: true
        onCancelClicked: dialog.model.cancel()
        onSaveClicked: dialog.model.confirm()
    }
}
