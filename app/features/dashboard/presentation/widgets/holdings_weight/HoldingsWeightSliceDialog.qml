// A weight slice: its amount and share, its target weight as an amount and
// a percent kept in step by the view model, the gap and the budget, and the
// slice's members. `model` is a HoldingsWeightSliceDialogModel.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets
import Cindral.Dashboard.Holdings

AppDialog {
    id: dialog

    property var model: null
    readonly property real bodyWidth: parent ? Math.min(Math.max(parent.width - 80, 240), 400) : 400

    objectName: "holdingsWeightSliceDialog"
    modal: true
    padding: 16
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: bodyWidth + 32
    height: parent ? Math.min(720, parent.height - 32, implicitHeight) : implicitHeight
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0

    function finish() {
        if (model) model.close()
        dialog.close()
    }

    Connections {
        target: dialog.model
        function onToast(message) { AppToast.show(message) }
        function onRouteRequested(path) {
            dialog.close()
            if (typeof appRouter !== "undefined" && appRouter) appRouter.push(path)
        }
    }

    contentItem: ColumnLayout {
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Label {
                    objectName: "weightDialogTitle"
                    Layout.fillWidth: true
                    text: dialog.model ? dialog.model.title : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.bold: true
                    font.pixelSize: 16
                    color: Theme.onSurface
                }
                Label {
                    text: dialog.model ? dialog.model.groupingLabel : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: Theme.onSurfaceVariant
                }
            }
            ToolButton {
                objectName: "weightDialogSubject"
                visible: dialog.model && dialog.model.hasSubject
                enabled: dialog.model && !dialog.model.saving
                contentItem: AppIcon { name: "open_in_new"; size: 18; color: Theme.onSurfaceVariant }
                Accessible.name: dialog.model ? dialog.model.subjectTooltip : ""
                ToolTip.text: dialog.model ? dialog.model.subjectTooltip : ""
                ToolTip.visible: hovered
                onClicked: dialog.model.openSubject()
            }
            ToolButton {
                objectName: "weightDialogClose"
                enabled: dialog.model && !dialog.model.saving
                contentItem: AppIcon { name: "close"; size: 18; color: Theme.onSurfaceVariant }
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
                spacing: 12

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Repeater {
                        model: dialog.model ? [
                            { label: L10n.holdingsAmount, value: dialog.model.amountText },
                            { label: L10n.dashboardHoldingsWeightDetailShare, value: dialog.model.shareText }
                        ] : []
                        Rectangle {
                            required property var modelData
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            implicitHeight: tileColumn.implicitHeight + 16
                            radius: 12
                            readonly property color tint: dialog.model ? dialog.model.accentColor : Theme.primary
                            color: Qt.rgba(tint.r, tint.g, tint.b, 0.08)
                            border.width: 1
                            border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.18)
                            ColumnLayout {
                                id: tileColumn
                                x: 8; y: 8
                                width: parent.width - 16
                                spacing: 2
                                Label {
                                    Layout.fillWidth: true
                                    text: modelData.label
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: 11
                                    color: Theme.onSurfaceVariant
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: modelData.value
                                    textFormat: Text.PlainText
                                    fontSizeMode: Text.HorizontalFit
                                    minimumPixelSize: 9
                                    font.pixelSize: 14
                                    font.weight: Font.Bold
                                    color: parent.parent.tint
                                }
                            }
                        }
                    }
                }

                Rectangle {
                    objectName: "weightDialogTargetBox"
                    Layout.fillWidth: true
                    implicitHeight: boxColumn.implicitHeight + 24
                    radius: 12
                    color: Theme.surface
                    border.width: 1
                    border.color: Theme.outlineVariant

                    ColumnLayout {
                        id: boxColumn
                        x: 12; y: 12
                        width: parent.width - 24
                        spacing: 8
                        RowLayout {
                            Layout.fillWidth: true
                            AppIcon { name: "track_changes"; size: 16; color: dialog.model ? dialog.model.accentColor : Theme.primary }
                            Label {
                                Layout.fillWidth: true
                                text: L10n.dashboardHoldingsWeightTargetArcTitle
                                textFormat: Text.PlainText
                                wrapMode: Text.WordWrap
                                font.bold: true
                                color: Theme.onSurface
                            }
                            ToolButton {
                                objectName: "weightDialogClear"
                                visible: dialog.model && !dialog.model.readOnly
                                implicitWidth: 28; implicitHeight: 28
                                padding: 0
                                contentItem: AppIcon { name: "backspace"; size: 16; color: Theme.onSurfaceVariant }
                                Accessible.name: L10n.widgetTargetsClear
                                ToolTip.text: L10n.widgetTargetsClear
                                ToolTip.visible: hovered
                                onClicked: dialog.model.clearFields()
                            }
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 4
                            AppTextField {
                                objectName: "holdings_weight_target_amount_field"
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                label: L10n.dashboardHoldingsWeightTargetAmount + (dialog.model ? " (" + dialog.model.currency + ")" : "")
                                text: dialog.model ? dialog.model.amountField : ""
                                readOnly: dialog.model && dialog.model.readOnly
                                inputMethodHints: Qt.ImhFormattedNumbersOnly
                                onTextEdited: dialog.model.setAmountText(text)
                            }
                            AppIcon { name: "swap_horiz"; size: 16; color: Theme.onSurfaceVariant }
                            AppTextField {
                                objectName: "holdings_weight_target_percent_field"
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                label: L10n.dashboardHoldingsWeightTarget + " (%)"
                                text: dialog.model ? dialog.model.percentField : ""
                                readOnly: dialog.model && dialog.model.readOnly
                                inputMethodHints: Qt.ImhFormattedNumbersOnly
                                onTextEdited: dialog.model.setPercentText(text)
                            }
                        }
                        Label {
                            Layout.fillWidth: true
                            visible: text.length > 0
                            text: dialog.model ? dialog.model.deltaText : ""
                            textFormat: Text.PlainText
                            wrapMode: Text.WordWrap
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                            color: dialog.model && !dialog.model.deltaIsZero ? dialog.model.accentColor : Theme.onSurfaceVariant
                        }
                        Label {
                            objectName: "weightDialogBudget"
                            Layout.fillWidth: true
                            text: dialog.model ? dialog.model.budgetText : ""
                            textFormat: Text.PlainText
                            wrapMode: Text.WordWrap
                            font.pixelSize: 11
                            font.weight: dialog.model && dialog.model.overBudget ? Font.DemiBold : Font.Normal
                            color: dialog.model && dialog.model.overBudget ? Theme.errorText : Theme.onSurfaceVariant
                        }
                        Label {
                            objectName: "weightDialogError"
                            Layout.fillWidth: true
                            visible: text.length > 0
                            text: dialog.model ? dialog.model.error : ""
                            textFormat: Text.PlainText
                            wrapMode: Text.WordWrap
                            color: Theme.errorText
                        }
                    }
                }

                ItemDelegate {
                    objectName: "holdings_weight_detail_members"
                    Layout.fillWidth: true
                    visible: dialog.model && dialog.model.hasMembers
                    padding: 0
                    background: Item {}
                    Accessible.name: L10n.dashboardHoldingsWeightDetailMembers
                    contentItem: RowLayout {
                        Label {
                            Layout.fillWidth: true
                            text: L10n.dashboardHoldingsWeightDetailMembers
                            textFormat: Text.PlainText
                            font.bold: true
                            color: Theme.onSurface
                        }
                        AppIcon {
                            name: dialog.model && dialog.model.membersExpanded ? "expand_less" : "expand_more"
                            size: 18
                            color: Theme.onSurfaceVariant
                        }
                    }
                    onClicked: dialog.model.toggleMembers()
                }
                Label {
                    visible: dialog.model && !dialog.model.hasMembers
                    text: L10n.dashboardHoldingsWeightDetailMembers
                    textFormat: Text.PlainText
                    font.bold: true
                    color: Theme.onSurface
                }
                Label {
                    visible: dialog.model && !dialog.model.hasMembers
                    text: L10n.dashboardHoldingsWeightDetailEmpty
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: Theme.onSurfaceVariant
                }
                Repeater {
                    model: dialog.model && dialog.model.membersExpanded ? dialog.model.members : []
                    RowLayout {
                        required property var modelData
                        Layout.fillWidth: true
                        Layout.topMargin: 3
                        Layout.bottomMargin: 3
                        spacing: 8
                        Label {
                            Layout.fillWidth: true
                            text: modelData.label
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            color: Theme.onSurface
                        }
                        Label {
                            text: modelData.share
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: Theme.onSurfaceVariant
                        }
                        Label {
                            text: modelData.amount
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: Theme.onSurface
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Item { Layout.fillWidth: true }
            AppButton {
                objectName: "weightDialogCloseAction"
                visible: dialog.model && dialog.model.readOnly
                flat: true
                text: L10n.commonClose
                onClicked: dialog.finish()
            }
            AppButton {
                objectName: "weightDialogCancel"
                visible: dialog.model && !dialog.model.readOnly
                flat: true
                enabled: dialog.model && !dialog.model.saving
                text: L10n.commonCancel
                onClicked: dialog.finish()
            }
            AppButton {
                objectName: "weightDialogSave"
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

        Item {
            id: navRow
            Layout.fillWidth: true
            implicitHeight: 48
            visible: dialog.model && dialog.model.canSwitchSlices
            HoldingsDetailNavButton {
                objectName: "weightDialogPrevious"
                anchors.left: parent.left
                // A fixed width: the button sizes its label from its own width.
                width: navRow.width / 2 - 4
                previous: true
                label: dialog.model ? dialog.model.previousLabel : ""
                tooltipText: dialog.model ? dialog.model.previousTooltip : ""
                enabled: dialog.model && !dialog.model.saving
                onClicked: dialog.model.previous()
            }
            HoldingsDetailNavButton {
                objectName: "weightDialogNext"
                anchors.right: parent.right
                // A fixed width: the button sizes its label from its own width.
                width: navRow.width / 2 - 4
                label: dialog.model ? dialog.model.nextLabel : ""
                tooltipText: dialog.model ? dialog.model.nextTooltip : ""
                enabled: dialog.model && !dialog.model.saving
                onClicked: dialog.model.next()
            }
        }
    }
}
