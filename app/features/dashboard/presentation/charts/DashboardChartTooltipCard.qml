// The point-details card: a bold title and label-value rows, at most 220
// wide. `card` is the overlay's card map ({title, rows}).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.Theme
import Cindral.Charts

Rectangle {
    id: root

    property var card: ({})
    readonly property var rows: card && card.rows ? card.rows : []

    objectName: "dashboardChartTooltipCard"
    color: Theme.surfaceContainerHighest
    border.width: 1
    border.color: Theme.outlineVariant
    radius: 8
    implicitWidth: Math.min(220, column.implicitWidth + 16)
    implicitHeight: column.implicitHeight + 12
    width: implicitWidth
    height: implicitHeight

    Column {
        id: column
        x: 8
        y: 6
        width: root.width - 16
        spacing: 3

        Label {
            width: Math.min(implicitWidth, 204)
            text: root.card && root.card.title ? root.card.title : ""
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.Bold
            elide: Text.ElideRight
            color: Theme.onSurface
        }
        Repeater {
            model: root.rows
            Row {
                required property var modelData
                spacing: modelData.showLineSample ? 4 : 0
                DashboardChartLineSample {
                    visible: modelData.showLineSample
                    width: visible ? 14 : 0
                    height: 2
                    anchors.verticalCenter: parent.verticalCenter
                    color: modelData.hasColor ? modelData.color : Theme.onSurfaceVariant
                    dashed: modelData.dashed
                }
                Label {
                    text: modelData.label + (modelData.showLineSample ? "" : "  ")
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: Theme.onSurfaceVariant
                    elide: Text.ElideRight
                }
                Item { width: modelData.showLineSample ? 2 : 0; height: 1 }
                Label {
                    text: modelData.value
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: modelData.hasColor ? modelData.color : Theme.onSurface
                }
            }
        }
    }
}
