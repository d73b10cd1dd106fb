// The groups as a lazily built list of fixed-height rows: the name on the
// left and the painted diverging bar on the right. The view model holds the
// scroll state: the bar scale follows the rows in view, taps and hovers are
// hit-tested by offset.
import QtQuick
import QtQuick.Controls
import Cindral.Theme
import Cindral.Widgets
import Cindral.Charts

Item {
    id: root

    // A CumulativePnlChartModel.
    property var chart: null
    // A press on the chart never starts a drag of the dashboard tile.
    readonly property bool dashboardGestureExclusion: true

    objectName: "cumulative_pnl_chart"
    clip: true

    onHeightChanged: if (chart) chart.setViewport(height)
    Component.onCompleted: if (chart) chart.setViewport(height)

    Connections {
        target: root.chart
        function onResetScroll() { list.positionViewAtBeginning() }
    }

    AppListView {
        id: list
        objectName: "cumulative_pnl_list"
        anchors.fill: parent
        model: root.chart ? root.chart.count : 0
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: true
        onContentYChanged: if (root.chart) root.chart.setScrollOffset(contentY - originY)
        onMovementStarted: if (root.chart) root.chart.hoverExit()
        ScrollBar.vertical: ScrollBar {
            policy: root.chart && root.chart.count * root.chart.rowExtent > list.height
                    ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
        }

        delegate: Item {
            id: row
            required property int index
            readonly property var data_: root.chart ? root.chart.row(index, root.chart.revision) : ({})
            width: list.width
            height: root.chart ? root.chart.rowExtent : 0
            objectName: "cumulative_pnl_row_" + (data_.key || "")
            Accessible.role: Accessible.StaticText
            Accessible.name: data_.semantics || ""

            Row {
                id: nameColumn
                width: (root.chart ? root.chart.nameWidth : 0) - 4
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                Rectangle {
                    visible: !!row.data_.hasDot
                    width: 5; height: 5; radius: 2.5
                    anchors.verticalCenter: parent.verticalCenter
                    color: row.data_.dotColor || "transparent"
                }
                Label {
                    objectName: "cumulative_pnl_name_" + (row.data_.key || "")
                    width: nameColumn.width - (row.data_.hasDot ? 8 : 0)
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.data_.name || ""
                    textFormat: Text.PlainText
                    font.pixelSize: root.chart ? root.chart.nameFontSize : 9
                    font.weight: Font.DemiBold
                    lineHeight: 1.05
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: Theme.onSurfaceVariant
                    Accessible.ignored: true
                }
            }
            ChartCanvas {
                objectName: "cumulative_pnl_bar_" + (row.data_.key || "")
                x: root.chart ? root.chart.nameWidth : 0
                width: Math.max(0, row.width - x)
                height: row.height
                model: root.chart ? root.chart.barModel(row.index, width, root.chart.revision) : undefined
                Accessible.ignored: true
            }
        }

        // Inside the content, so the list still takes drags and flicks.
        MouseArea {
            id: pointer
            objectName: "cumulative_pnl_pointer"
            parent: list.contentItem
            y: list.originY
            width: list.width
            height: Math.max(list.contentHeight, list.height)
            z: 10
            enabled: root.chart !== null && root.chart.interactive
            hoverEnabled: root.chart !== null && root.chart.hoverEnabled
            preventStealing: false
            onClicked: mouse => root.chart.tap(mouse.y + y - list.contentY)
            onPositionChanged: mouse => {
                if (pressed) return
                const w = mapToItem(null, mouse.x, mouse.y)
                root.chart.hover(mouse.y + y - list.contentY, w.x, w.y)
            }
            onExited: root.chart.hoverExit()
        }
    }

    DashboardChartTooltipLayer {
        overlay: root.chart ? root.chart.tooltip : null
    }
}
