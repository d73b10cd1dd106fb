// One day of the daily P&L calendar: the day's P&L and return, the assets'
// contributions with their shares, and steps to the day before and after.
// `model` is a DailyPnlDayDetailDialogModel.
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
    readonly property color accentColor: model && model.accent.length > 0 ? model.accent : Theme.primary
    readonly property real bodyWidth: parent ? Math.max(240, Math.min(400, parent.width - 80)) : 400

    function toneColor(tone) {
        if (tone === "up") return Theme.marketUpText
        if (tone === "down") return Theme.marketDownText
        return Theme.marketNeutralText
    }

    objectName: "daily_pnl_day_dialog"
    modal: true
    padding: 16
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: bodyWidth + leftPadding + rightPadding
    height: parent ? Math.min(parent.height - 32, implicitHeight) : implicitHeight
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0

    contentItem: ColumnLayout {
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Label {
                    objectName: "daily_pnl_day_title"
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
                objectName: "daily_pnl_day_close"
                contentItem: AppIcon { name: "close"; size: 18; color: Theme.onSurfaceVariant }
                Accessible.name: L10n.commonClose
                ToolTip.text: L10n.commonClose
                ToolTip.visible: hovered
                onClicked: dialog.close()
            }
        }
        Item { implicitHeight: 8 }

        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: body.implicitHeight
            contentWidth: availableWidth
            clip: true

            ColumnLayout {
                id: body
                width: scroll.availableWidth
                spacing: 0

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Repeater {
                        model: dialog.model ? [
                            { key: "daily_pnl_day_pnl", label: L10n.dashboardDailyPnlDetailPnl,
                              value: dialog.model.pnlText, tone: dialog.model.pnlTone },
                            { key: "daily_pnl_day_change", label: L10n.dashboardDailyPnlDetailChange,
                              value: dialog.model.changeText, tone: dialog.model.changeTone }
                        ] : []
                        Rectangle {
                            required property var modelData
                            objectName: modelData.key
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            implicitHeight: tile.implicitHeight + 16
                            radius: 10
                            color: Qt.rgba(dialog.accentColor.r, dialog.accentColor.g, dialog.accentColor.b, 0.08)
                            border.width: 1
                            border.color: Qt.rgba(dialog.accentColor.r, dialog.accentColor.g, dialog.accentColor.b, 0.18)
                            Accessible.role: Accessible.StaticText
                            Accessible.name: modelData.label + " " + modelData.value
                            Column {
                                id: tile
                                x: 8; y: 8
                                width: parent.width - 16
                                spacing: 2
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
                                    fontSizeMode: Text.HorizontalFit
                                    minimumPixelSize: 9
                                    font.pixelSize: 16
                                    font.bold: true
                                    color: dialog.toneColor(modelData.tone)
                                }
                            }
                        }
                    }
                }
                Item { implicitHeight: 12 }
                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        text: L10n.dashboardDailyPnlDetailContributions
                        textFormat: Text.PlainText
                        font.bold: true
                        color: Theme.onSurface
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignRight
                        text: L10n.dashboardDailyPnlDetailContributionWeight
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 11
                        color: Theme.onSurfaceVariant
                    }
                }
                Item { implicitHeight: 4 }
                Label {
                    objectName: "daily_pnl_day_empty"
                    Layout.fillWidth: true
                    visible: !dialog.model || dialog.model.rows.length === 0
                    text: L10n.dashboardDailyPnlDetailEmpty
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.onSurfaceVariant
                }
                Repeater {
                    model: dialog.model ? dialog.model.rows : []
                    RowLayout {
                        required property var modelData
                        required property int index
                        objectName: "daily_pnl_day_row_" + index
                        Layout.fillWidth: true
                        Layout.topMargin: 2
                        Layout.bottomMargin: 2
                        spacing: 0
                        Accessible.role: Accessible.StaticText
                        Accessible.name: (modelData.isOther ? L10n.dashboardDailyPnlDetailOther : modelData.label) + " "
                                         + modelData.amountText + " " + modelData.shareText
                        Label {
                            Layout.fillWidth: true
                            text: modelData.isOther ? L10n.dashboardDailyPnlDetailOther : modelData.label
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 12
                            color: modelData.isOther ? Theme.onSurfaceVariant : Theme.onSurface
                        }
                        Label {
                            Layout.leftMargin: 8
                            text: modelData.amountText
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: dialog.toneColor(modelData.tone)
                        }
                        Label {
                            Layout.leftMargin: 5
                            Layout.rightMargin: 5
                            text: "|"
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.onSurfaceVariant
                        }
                        Label {
                            text: modelData.shareText
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: Theme.onSurfaceVariant
                        }
                    }
                }
            }
        }
        Item { implicitHeight: 8 }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            HoldingsDetailNavButton {
                objectName: "daily_pnl_day_previous"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                previous: true
                enabled: dialog.model && dialog.model.hasPrevious
                label: dialog.model ? dialog.model.previousLabel : ""
                tooltipText: dialog.model ? dialog.model.previousTooltip : ""
                onClicked: dialog.model.previous()
            }
            HoldingsDetailNavButton {
                objectName: "daily_pnl_day_next"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                enabled: dialog.model && dialog.model.hasNext
                label: dialog.model ? dialog.model.nextLabel : ""
                tooltipText: dialog.model ? dialog.model.nextTooltip : ""
                onClicked: dialog.model.next()
            }
        }
    }
}
