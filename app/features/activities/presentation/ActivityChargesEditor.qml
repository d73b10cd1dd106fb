// The fee and tax lines of one activity. Rows are keyed by their identity,
// so removing one keeps the others' typed text.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Theme
import Cindral.Widgets

AppDialog {
    id: dialog

    property var model

    modal: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 568, 568)
    title: L10n.activityFormCharges
    onClosed: destroy()

    Connections {
        target: dialog.model
        function onFinished(saved) { dialog.close() }
    }

    contentItem: Flickable {
        implicitHeight: Math.min(column.implicitHeight, 420)
        contentHeight: column.implicitHeight
        clip: true
        ColumnLayout {
            id: column
            width: parent.width
            spacing: 8
            Label {
                Layout.fillWidth: true
                Layout.topMargin: 16
                Layout.bottomMargin: 16
                visible: dialog.model && dialog.model.empty
                text: L10n.activityChargesHint
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.onSurfaceVariant
            }
            Repeater {
                model: dialog.model
                delegate: RowLayout {
                    id: row
                    required property int index
                    required property int rowId
                    required property int categoryIndex
                    required property string label
                    required property string amount
                    Layout.fillWidth: true
                    spacing: 8
                    AppComboBox {
                        Layout.preferredWidth: 96
                        model: [L10n.activityFormFee, L10n.activityFormTax]
                        currentIndex: row.categoryIndex
                        Accessible.name: L10n.activityFormFee + " / " + L10n.activityFormTax
                        onActivated: i => dialog.model.setCategory(row.index, i)
                    }
                    AppTextField {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 2
                        label: L10n.activityChargeLabel
                        text: row.label
                        onTextEdited: dialog.model.setLabel(row.index, text)
                    }
                    AppTextField {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        label: L10n.activityFormAmount
                        inputMethodHints: Qt.ImhFormattedNumbersOnly
                        text: row.amount
                        onTextEdited: dialog.model.setAmount(row.index, text)
                    }
                    ToolButton {
                        Accessible.name: L10n.commonDelete
                        ToolTip.visible: hovered
                        ToolTip.text: L10n.commonDelete
                        contentItem: AppIcon { name: "close"; size: 20 }
                        onClicked: dialog.model.removeRow(row.index)
                    }
                }
            }
            AppButton {
                Layout.alignment: Qt.AlignLeft
                flat: true
                text: "+ " + L10n.activityChargesAdd
                onClicked: dialog.model.addRow()
            }
        }
    }

    footer: DialogFooter {
        onCancelClicked: dialog.model.cancel()
        onSaveClicked: dialog.model.save()
    }
}
