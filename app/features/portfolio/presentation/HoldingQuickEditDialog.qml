// The quick edit of one holdings-mode position: quantity and average cost,
// saved into today's snapshot.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets
import "qrc:/cindral/features/accounts/presentation"

AppDialog {
    id: dialog

    required property var model

    objectName: "HoldingQuickEditDialog"
    title: model.title
    modal: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 400, 400)
    closePolicy: model.saving ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onOpened: quantityField.forceActiveFocus()
    onRejected: model.cancel()
    onClosed: destroy()

    Connections {
        target: dialog.model
        function onFinished(saved) { dialog.close() }
    }

    ColumnLayout {
        width: parent.width
        spacing: 12
        AppTextField {
            id: quantityField
            objectName: "quickEditQuantity"
            Layout.fillWidth: true
            label: dialog.model.quantityLabel
            Accessible.name: dialog.model.quantityLabel
            text: dialog.model.quantity
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            onTextEdited: dialog.model.quantity = text
        }
        AppTextField {
            objectName: "quickEditAverageCost"
            Layout.fillWidth: true
            label: dialog.model.averageCostLabel
            Accessible.name: dialog.model.averageCostLabel
            text: dialog.model.averageCost
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            onTextEdited: dialog.model.averageCost = text
        }
        Label {
            Layout.fillWidth: true
            text: dialog.model.hint
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.onSurfaceVariant
        }
    }

    footer: DialogFooter {
        busy: dialog.model.saving
        saveObjectName: "quickEditSave"
        onCancelClicked: dialog.model.cancel()
        onSaveClicked: dialog.model.save()
    }
}
