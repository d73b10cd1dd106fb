// The profit-and-loss statistics card: the title and the range chips, the
// legend (large size), the note, and the body: a spinner, the error with a
// retry, a message, or the chart. `viewModel` is a PnlStatisticsWidgetModel.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets
import Cindral.Charts
import Cindral.Dashboard

AccentCard {
    id: card

    property var widgetContext: ({})
    property QtObject viewModel: null
    property Item widgetHost: null
    property QtObject model: viewModel

    accentColor: model ? model.accent : Theme.primary
    readonly property string state_: model ? model.state : "loading"
    readonly property bool large: model ? model.large : false
    readonly property real chipFont: card.Window.window && card.Window.window.width >= 360 ? 10 : 9

    objectName: "pnlStatisticsWidget"
    Accessible.role: Accessible.Grouping
    Accessible.name: model ? model.semanticsLabel : ""

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 4

        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Label {
                Layout.fillWidth: true
                visible: card.model && card.model.showTitle
                text: card.model ? card.model.title : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: card.large ? 14 : 12
                font.weight: Font.Bold
                color: Theme.onSurface
            }
            DashboardGestureExclusion {
                Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                Flow {
                    spacing: 4
                    Repeater {
                        model: card.model ? card.model.ranges : []
                        delegate: AbstractButton {
                            id: chip
                            required property var modelData
                            objectName: modelData.key
                            checkable: false
                            implicitWidth: chipLabel.implicitWidth + 14
                            implicitHeight: 20
                            Accessible.name: modelData.label
                            Accessible.role: Accessible.RadioButton
                            Accessible.checked: modelData.selected
                            background: Rectangle {
                                radius: 10
                                color: chip.modelData.selected ? Theme.primary : "transparent"
                                border.width: 1
                                border.color: chip.modelData.selected ? Theme.primary : Theme.outlineVariant
                            }
                            contentItem: Label {
                                id: chipLabel
                                text: chip.modelData.label
                                textFormat: Text.PlainText
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                                font.pixelSize: card.chipFont
                                font.weight: chip.modelData.selected ? Font.Bold : Font.Medium
                                color: chip.modelData.selected ? Theme.onPrimary : Theme.onSurfaceVariant
                            }
                            onClicked: {
                                if (card.widgetHost && card.widgetContext && card.widgetContext.editing) return
                                card.model.selectRange(modelData.id)
                            }
                        }
                    }
                }
            }
            Item { Layout.fillWidth: true; visible: !(card.model && card.model.showTitle) }
        }

        Flow {
            id: legend
            objectName: "pnlStatisticsLegend"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignHCenter
            visible: card.state_ === "data" && card.model.legend.length > 0
            spacing: 8
            Repeater {
                model: card.model ? card.model.legend : []
                delegate: Row {
                    id: group
                    required property var modelData
                    readonly property var items: modelData.items
                    readonly property bool pair: items.length === 2
                    spacing: pair ? 4 : 3
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        Repeater {
                            model: group.items
                            delegate: Item {
                                required property var modelData
                                width: card.large ? 14 : 10
                                height: group.pair ? 11 : 12
                                DashboardChartLineSample {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: parent.width
                                    height: 2
                                    color: parent.modelData.color
                                    dashed: parent.modelData.soft
                                }
                            }
                        }
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, legend.width - 40)
                        text: group.items[0].label
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: card.large ? 10 : 9
                        color: Theme.onSurfaceVariant
                    }
                    Column {
                        visible: group.pair
                        anchors.verticalCenter: parent.verticalCenter
                        leftPadding: 2
                        Label {
                            height: 11
                            text: L10n.dashboardPnlStatisticsModeAmount
                            textFormat: Text.PlainText
                            font.pixelSize: 8
                            color: Qt.rgba(Theme.onSurfaceVariant.r, Theme.onSurfaceVariant.g, Theme.onSurfaceVariant.b, 0.72)
                        }
                        Label {
                            height: 11
                            text: "TWR"
                            textFormat: Text.PlainText
                            font.pixelSize: 8
                            color: Qt.rgba(Theme.onSurfaceVariant.r, Theme.onSurfaceVariant.g, Theme.onSurfaceVariant.b, 0.72)
                        }
                    }
                }
            }
        }

        Label {
            objectName: "pnlStatisticsNote"
            Layout.fillWidth: true
            visible: text.length > 0
            text: card.model ? card.model.note : ""
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: card.large ? 10 : 9
            color: Theme.tertiaryText
        }

        Item {
            id: body
            Layout.fillWidth: true
            Layout.fillHeight: true

            AppBusyIndicator {
                anchors.centerIn: parent
                visible: card.state_ === "loading"
                running: visible
                width: 18
                height: 18
                Accessible.name: L10n.dashboardPnlStatisticsWidgetTitle
            }

            Column {
                anchors.centerIn: parent
                width: body.width
                visible: card.state_ === "error"
                spacing: 2
                AppIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "error_outline"; size: 20; color: Theme.error }
                Label {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: L10n.dashboardPnlStatisticsError
                    textFormat: Text.PlainText
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 8
                    font.pixelSize: 11
                    color: Theme.errorText
                }
                DashboardGestureExclusion {
                    anchors.horizontalCenter: parent.horizontalCenter
                    ToolButton {
                        objectName: "pnl_statistics_retry"
                        width: 28
                        height: 28
                        padding: 0
                        enabled: card.model && card.model.canRetry
                        Accessible.name: L10n.commonRetry
                        ToolTip.visible: hovered
                        ToolTip.text: L10n.commonRetry
                        contentItem: AppIcon { name: "refresh"; size: 18; opacity: parent.enabled ? 1 : 0.4 }
                        onClicked: card.model.retry()
                    }
                }
            }

            Column {
                anchors.centerIn: parent
                width: body.width
                visible: card.state_ === "data" && card.model.message.length > 0
                spacing: 4
                AppIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: card.model ? card.model.messageIcon : ""
                    size: 20
                    color: Qt.rgba(card.accentColor.r, card.accentColor.g, card.accentColor.b, 0.7)
                }
                Label {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: card.model ? card.model.message : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    fontSizeMode: Text.Fit
                    minimumPixelSize: 8
                    font.pixelSize: 11
                    color: Theme.onSurfaceVariant
                }
            }

            PnlStatisticsChart {
                anchors.fill: parent
                visible: card.state_ === "data" && card.model.message.length === 0
                model: card.model ? card.model.chart : null
                accentColor: card.accentColor
            }
        }
    }
}
