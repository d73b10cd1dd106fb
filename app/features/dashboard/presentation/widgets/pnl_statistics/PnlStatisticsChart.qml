// The statistics chart: the painted lines and date axis of the view
// model's render model, and above them the crosshair (a dashed line and a
// date badge) that follows a hovering pointer or a long press. Only the
// crosshair layer binds to the crosshair, so moving it never repaints the
// lines. `model` is a PnlStatisticsChartModel.
import QtQuick
import QtQuick.Controls
import Cindral.Theme
import Cindral.Charts
import Cindral.L10n
import Cindral.Dashboard

DashboardGestureExclusion {
    id: chart

    property QtObject model: null
    property color accentColor: Theme.primary

    objectName: "pnlStatisticsChart"
    implicitWidth: 0
    implicitHeight: 0
    Accessible.role: Accessible.Chart
    Accessible.name: model ? model.semanticsLabel : ""
    Accessible.description: L10n.dashboardPnlStatisticsChartHint

    function resize() { if (model) model.setChartSize(width, height) }
    onWidthChanged: resize()
    onHeightChanged: resize()
    Component.onCompleted: resize()
    onModelChanged: resize()

    function point(x, y) {
        if (!chart.model) return
        const origin = chart.mapToItem(null, 0, 0)
        chart.model.pointerAt(x, y, origin.x, origin.y)
    }

    ChartCanvas {
        objectName: "pnlStatisticsChartCanvas"
        anchors.fill: parent
        model: chart.model ? chart.model.model : undefined
    }

    MouseArea {
        anchors.fill: parent
        enabled: chart.model !== null && chart.model.interactive
        hoverEnabled: enabled
        pressAndHoldInterval: 350
        preventStealing: true
        property bool holding: false
        onPositionChanged: (mouse) => {
            if (!pressed || holding) chart.point(mouse.x, mouse.y)
        }
        onPressAndHold: (mouse) => { holding = true; chart.point(mouse.x, mouse.y) }
        onReleased: { if (holding) { holding = false; chart.model.deactivate() } }
        onCanceled: { holding = false; chart.model.deactivate() }
        onExited: if (!holding) chart.model.deactivate()
    }

    Item {
        id: crosshair
        objectName: "pnl_statistics_crosshair"
        anchors.fill: parent
        visible: chart.model !== null && chart.model.crosshairVisible
        enabled: false

        Item {
            objectName: "pnl_statistics_crosshair_line"
            x: chart.model ? chart.model.crosshairX : 0
            y: 4
            width: 1
            height: Math.max(0, chart.height - 24)
            Repeater {
                model: Math.ceil(parent.height / 7)
                Rectangle {
                    required property int index
                    y: index * 7
                    width: 1
                    height: Math.min(4, parent.height - y)
                    color: Qt.rgba(chart.accentColor.r, chart.accentColor.g, chart.accentColor.b, 0.55)
                }
            }
        }

        Rectangle {
            x: chart.model ? chart.model.badgeX : 0
            anchors.bottom: parent.bottom
            width: 84
            height: 16
            radius: 4
            color: Theme.surfaceContainerHighest
            border.width: 1
            border.color: Theme.outlineVariant
            Label {
                anchors.centerIn: parent
                width: parent.width - 6
                horizontalAlignment: Text.AlignHCenter
                text: chart.model ? chart.model.crosshairDate : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 9
                font.weight: Font.DemiBold
                color: Theme.onSurface
            }
        }
    }

    DashboardChartTooltipLayer {
        overlay: chart.model ? chart.model.tooltip : null
    }
}
