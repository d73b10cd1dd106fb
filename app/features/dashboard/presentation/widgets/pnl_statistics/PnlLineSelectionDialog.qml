// The line switches: amount and TWR of the cumulative and the period line.
// "Confirm" closes only when at least one line stays on.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Theme
import Cindral.Widgets
import "../../editor"

EditorDialogFrame {
    id: dialog
    property QtObject model: null
    title: L10n.dashboardPnlStatisticsLines
    canSave: function() { return dialog.model && dialog.model.confirm() }

    width: Math.max(240, Math.min(420, (dialog.parent ? dialog.parent.width : 416) - 96)) + 48

    footer: DialogFooter {
        cancelObjectName: "dialogCancel"
        saveObjectName: "dialogSave"
        saveText: L10n.commonConfirm
        onCancelClicked: dialog.answer(false)
        onSaveClicked: dialog.answer(true)
    }

    contentItem: Flickable {
        implicitHeight: Math.min(content.implicitHeight, (dialog.parent ? dialog.parent.height : 640) - 220)
        contentHeight: content.implicitHeight
        clip: true
        ColumnLayout {
            id: content
            width: parent.width
            spacing: 8
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: rows.implicitHeight
                radius: 12
                color: "transparent"
                border.width: 1
                border.color: Theme.outlineVariant
                Column {
                    id: rows
                    width: parent.width
                    Repeater {
                        model: dialog.model ? dialog.model.rows : []
                        delegate: ItemDelegate {
                            id: row
                            required property var modelData
                            required property int index
                            objectName: modelData.rowKey
                            width: rows.width
                            implicitHeight: 48
                            Accessible.name: modelData.title
                            onClicked: dialog.model.setMode(modelData.line, modelData.mode, !modelData.on)
                            Rectangle {
                                visible: row.index > 0
                                width: parent.width
                                height: 1
                                color: Theme.outlineVariant
                            }
                            contentItem: RowLayout {
                                spacing: 8
                                Label {
                                    Layout.fillWidth: true
                                    text: row.modelData.title
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    color: Theme.onSurface
                                }
                                CompactSwitch {
                                    key: row.modelData.switchKey
                                    checked: row.modelData.on
                                    interactive: true
                                    tooltip: row.modelData.modeLabel
                                    onToggled: (value) => dialog.model.setMode(row.modelData.line, row.modelData.mode, value)
                                }
                            }
                        }
                    }
                }
            }
            Label {
                Layout.fillWidth: true
                visible: text.length > 0
                text: dialog.model ? dialog.model.error : ""
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Theme.errorText
            }
        }
    }
}
