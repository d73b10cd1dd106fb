// One holding's figures and its targets: each target as a value and a
// percent field kept in step by the view model; Save writes what changed.
// Read-only in previews. `model` is a HoldingDetailDialogModel.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets

AppDialog {
    id: dialog

    property var model: null

    objectName: "holdingDetailDialog"
    modal: true
    padding: 16
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: parent ? Math.min(480, parent.width - 32) : 480
    height: parent ? Math.min(700, parent.height - 32, implicitHeight) : implicitHeight
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0

    function finish() {
        if (model) model.close()
        dialog.close()
    }

    Connections {
        target: dialog.model
        function onToast(message) { AppToast.show(message) }
        function onAssetRequested(assetId) { dialog.close() }
    }

    contentItem: ColumnLayout {
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Label {
                    objectName: "holdingDialogTitle"
                    Layout.fillWidth: true
                    text: dialog.model ? dialog.model.title : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.bold: true
                    font.pixelSize: 16
                    color: Theme.onSurface
                }
                Label {
                    text: dialog.model ? dialog.model.currency : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: Theme.onSurfaceVariant
                }
            }
            ToolButton {
                objectName: "holdingDialogAssetButton"
                contentItem: AppIcon { name: "open_in_new"; size: 20; color: Theme.onSurfaceVariant }
                Accessible.name: L10n.dashboardHoldingsViewAsset
                ToolTip.text: L10n.dashboardHoldingsViewAsset
                ToolTip.visible: hovered
                onClicked: dialog.model.openAsset()
            }
            ToolButton {
                objectName: "holdingDialogCloseButton"
                contentItem: AppIcon { name: "close"; size: 20; color: Theme.onSurfaceVariant }
                Accessible.name: L10n.commonClose
                ToolTip.text: L10n.commonClose
                ToolTip.visible: hovered
                onClicked: dialog.finish()
            }
        }

        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: bodyColumn.implicitHeight
            contentWidth: availableWidth
            clip: true

            ColumnLayout {
                id: bodyColumn
                width: scroll.availableWidth
                spacing: 8

                Flow {
                    id: summary
                    objectName: "holdingDialogSummary"
                    Layout.fillWidth: true
                    readonly property int cols: width >= 360 ? 3 : 2
                    readonly property real cellWidth: Math.max(0, (width - (cols - 1) * 8) / cols)
                    spacing: 8
                    Repeater {
                        model: dialog.model && dialog.model.index >= 0 ? dialog.model.summaryCells(summary.cols) : []
                        Column {
                            required property var modelData
                            width: summary.cellWidth
                            Label {
                                width: parent.width
                                text: modelData.label
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 11
                                color: Theme.onSurfaceVariant
                            }
                            Label {
                                width: parent.width
                                text: modelData.value
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.weight: Font.DemiBold
                                color: modelData.hasColor ? modelData.color : Theme.onSurface
                            }
                        }
                    }
                }

                Repeater {
                    model: dialog.model ? dialog.model.editors : []
                    Rectangle {
                        id: editor
                        required property var modelData
                        required property int index
                        objectName: "holdingTargetEditor_" + modelData.key
                        Layout.fillWidth: true
                        implicitHeight: editorColumn.implicitHeight + 16
                        radius: 12
                        color: "transparent"
                        border.width: 1
                        border.color: Theme.outlineVariant

                        ColumnLayout {
                            id: editorColumn
                            x: 8; y: 8
                            width: editor.width - 16
                            spacing: 4
                            RowLayout {
                                Layout.fillWidth: true
                                Rectangle { width: 14; height: 2; color: editor.modelData.lineColor }
                                Label {
                                    Layout.fillWidth: true
                                    text: editor.modelData.label
                                    textFormat: Text.PlainText
                                    font.bold: true
                                    color: Theme.onSurface
                                }
                                ToolButton {
                                    objectName: "holdingTargetClear_" + editor.modelData.key
                                    visible: dialog.model && !dialog.model.readOnly
                                    implicitWidth: 28; implicitHeight: 28
                                    padding: 0
                                    contentItem: AppIcon { name: "backspace"; size: 16; color: Theme.onSurfaceVariant }
                                    Accessible.name: L10n.widgetTargetsClear
                                    ToolTip.text: L10n.widgetTargetsClear
                                    ToolTip.visible: hovered
                                    onClicked: dialog.model.clearTarget(editor.index)
                                }
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 4
                                AppTextField {
                                    objectName: "holdingTargetValue_" + editor.modelData.key
                                    Layout.fillWidth: true
                                    label: editor.modelData.valueLabel + " (" + dialog.model.currency + ")"
                                    text: editor.modelData.valueText
                                    readOnly: dialog.model.readOnly
                                    inputMethodHints: Qt.ImhFormattedNumbersOnly
                                    onTextEdited: dialog.model.setValueText(editor.index, text)
                                }
                                AppIcon { name: "swap_horiz"; size: 18; color: Theme.onSurfaceVariant }
                                AppTextField {
                                    objectName: "holdingTargetPercent_" + editor.modelData.key
                                    Layout.preferredWidth: 120
                                    label: editor.modelData.percentLabel
                                    text: editor.modelData.percentText
                                    enabled: editor.modelData.percentEnabled
                                    readOnly: dialog.model.readOnly
                                    inputMethodHints: Qt.ImhFormattedNumbersOnly
                                    onTextEdited: dialog.model.setPercentText(editor.index, text)
                                }
                            }
                            Label {
                                Layout.fillWidth: true
                                visible: text.length > 0
                                text: editor.modelData.hint
                                textFormat: Text.PlainText
                                wrapMode: Text.WordWrap
                                font.pixelSize: 11
                                color: Theme.onSurfaceVariant
                            }
                        }
                    }
                }

                Label {
                    objectName: "holdingDialogError"
                    Layout.fillWidth: true
                    visible: dialog.model && dialog.model.error.length > 0
                    text: dialog.model ? dialog.model.error : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    color: Theme.errorText
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignRight
            spacing: 8
            Item { Layout.fillWidth: true }
            AppButton {
                objectName: "holdingDialogCloseAction"
                visible: dialog.model && dialog.model.readOnly
                flat: true
                text: L10n.commonClose
                onClicked: dialog.finish()
            }
            AppButton {
                objectName: "holdingDialogCancel"
                visible: dialog.model && !dialog.model.readOnly
                flat: true
                enabled: dialog.model && !dialog.model.saving
                text: L10n.commonCancel
                onClicked: dialog.finish()
            }
            AppButton {
                objectName: "holdingDialogSave"
                visible: dialog.model && !dialog.model.readOnly
                highlighted: true
                enabled: dialog.model && !dialog.model.saving
                text: dialog.model && dialog.model.saving ? "" : L10n.commonSave
                Accessible.name: L10n.commonSave
                onClicked: dialog.model.save()
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 14; height: 14
                    visible: dialog.model && dialog.model.saving
                    running: visible
                }
            }
        }

        RowLayout {
            id: navRow
            Layout.fillWidth: true
            Layout.maximumWidth: dialog.availableWidth
            visible: dialog.model && dialog.model.canSwitchEntries
            HoldingsDetailNavButton {
                objectName: "holdingDialogPrevious"
                previous: true
                label: dialog.model ? dialog.model.previousLabel : ""
                tooltipText: dialog.model ? dialog.model.previousTooltip : ""
                enabled: dialog.model && !dialog.model.saving
                Layout.maximumWidth: navRow.width / 2
                onClicked: dialog.model.previous()
            }
            Item { Layout.fillWidth: true }
            HoldingsDetailNavButton {
                objectName: "holdingDialogNext"
                label: dialog.model ? dialog.model.nextLabel : ""
                tooltipText: dialog.model ? dialog.model.nextTooltip : ""
                enabled: dialog.model && !dialog.model.saving
                Layout.maximumWidth: navRow.width / 2
                onClicked: dialog.model.next()
            }
        }
    }
}
