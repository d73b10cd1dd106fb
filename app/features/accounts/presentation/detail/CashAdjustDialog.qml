// States the cash balance of an account now; the model writes the
// difference (transactions mode) or today's snapshot entry (holdings mode).
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme
import Cindral.Widgets
import "qrc:/cindral/features/accounts/presentation"

AppDialog {
    id: dialog

    property var model

    objectName: "CashAdjustDialog"
    modal: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 400, 400)
    title: model ? model.title : ""
    closePolicy: model && model.saving ? Popup.NoAutoClose : Popup.CloseOnEscape
    onOpened: targetField.forceActiveFocus()
    onRejected: if (model) model.cancel()

    Connections {
        target: dialog.model
        function onFinished(saved) { dialog.close() }
    }

    ColumnLayout {
        width: parent ? parent.width : implicitWidth
        spacing: 8

        Label {
            Layout.fillWidth: true
            text: dialog.model ? dialog.model.currencyLine : ""
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.onSurfaceVariant
        }
        AppTextField {
            id: targetField
            objectName: "cashTargetField"
            Layout.fillWidth: true
            label: dialog.model ? dialog.model.targetLabel : ""
            text: dialog.model ? dialog.model.targetText : ""
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            enabled: !(dialog.model && dialog.model.saving)
            onTextEdited: if (dialog.model) dialog.model.targetText = text
            onAccepted: if (dialog.model) dialog.model.save()
        }
        Label {
            Layout.fillWidth: true
            text: dialog.model ? dialog.model.hint : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.onSurfaceVariant
        }
    }

    footer: DialogFooter {
        busy: dialog.model ? dialog.model.saving : false
        saveObjectName: "cashAdjustSave"
        onCancelClicked: dialog.model.cancel()
        onSaveClicked: dialog.model.save()
    }
}
