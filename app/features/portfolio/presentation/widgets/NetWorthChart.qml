// The net-worth line: `chart` is the map the chart builder gives (points
// at x = 0, 1, …, the padded range, grid lines, date labels, tooltips).
// A point of a day that is not a complete valuation is drawn hollow; its
// tooltip says why.
import QtQuick
import QtQuick.Controls
import Cindral.Theme

Item {
    id: root

    property var chart: ({ placeholder: true })
    readonly property var points: chart.points || []
    readonly property int labelHeight: 18
    property int hovered: -1

    objectName: "NetWorthChart"
    implicitHeight: 220

    function px(x) { return chart.maxX > 0 ? x / chart.maxX * width : 0 }
    function py(y) {
        const h = height - labelHeight
        return chart.maxY > chart.minY ? h - (y - chart.minY) / (chart.maxY - chart.minY) * h : h / 2
    }

    Label {
        anchors.centerIn: parent
        visible: !!root.chart.placeholder
        text: "—"
        color: Theme.onSurfaceVariant
    }

    Canvas {
        id: canvas
        anchors.fill: parent
        visible: !root.chart.placeholder
        opacity: 0
        Component.onCompleted: opacity = 1
        Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.Linear } }
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const pts = root.points
            if (pts.length < 2) return
            const grid = root.chart.gridY || []
            ctx.lineWidth = 1
            ctx.strokeStyle = Qt.rgba(Theme.outlineVariant.r, Theme.outlineVariant.g, Theme.outlineVariant.b, 0.4)
            for (let i = 0; i < grid.length; ++i) {
                const gy = Math.round(root.py(grid[i])) + 0.5
                ctx.beginPath(); ctx.moveTo(0, gy); ctx.lineTo(width, gy); ctx.stroke()
            }
            // A cardinal curve with little tension (smoothness 0.15).
            const path = function () {
                ctx.moveTo(root.px(pts[0].x), root.py(pts[0].y))
                for (let i = 0; i < pts.length - 1; ++i) {
                    const p0 = pts[Math.max(0, i - 1)], p1 = pts[i], p2 = pts[i + 1], p3 = pts[Math.min(pts.length - 1, i + 2)]
                    const s = 0.15
                    ctx.bezierCurveTo(root.px(p1.x) + (root.px(p2.x) - root.px(p0.x)) * s, root.py(p1.y) + (root.py(p2.y) - root.py(p0.y)) * s,
                                      root.px(p2.x) - (root.px(p3.x) - root.px(p1.x)) * s, root.py(p2.y) - (root.py(p3.y) - root.py(p1.y)) * s,
                                      root.px(p2.x), root.py(p2.y))
                }
            }
            const bottom = height - root.labelHeight
            const fill = ctx.createLinearGradient(0, 0, 0, bottom)
            fill.addColorStop(0, Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.24))
            fill.addColorStop(1, Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.02))
            ctx.beginPath(); path()
            ctx.lineTo(root.px(pts[pts.length - 1].x), bottom); ctx.lineTo(root.px(pts[0].x), bottom); ctx.closePath()
            ctx.fillStyle = fill; ctx.fill()
            ctx.beginPath(); path()
            ctx.lineWidth = 2.4; ctx.strokeStyle = Theme.primary; ctx.stroke()
            ctx.lineWidth = 1.5
            ctx.fillStyle = Theme.surface
            for (let i = 0; i < pts.length; ++i) {
                if (!pts[i].incomplete) continue
                ctx.beginPath()
                ctx.arc(root.px(pts[i].x), root.py(pts[i].y), 3.5, 0, 2 * Math.PI)
                ctx.fill(); ctx.stroke()
            }
        }
        Connections {
            target: Theme
            function onChanged() { canvas.requestPaint() }
        }
    }
    onChartChanged: canvas.requestPaint()
    onWidthChanged: canvas.requestPaint()
    onHeightChanged: canvas.requestPaint()

    Repeater {
        model: root.chart.placeholder ? [] : (root.chart.labels || [])
        Label {
            required property var modelData
            x: Math.max(0, Math.min(root.width - width, root.px(modelData.x) - width / 2))
            y: root.height - root.labelHeight + 2
            text: modelData.text
            font.pixelSize: 11
            color: Theme.onSurfaceVariant
        }
    }

    MouseArea {
        anchors.fill: parent
        enabled: !root.chart.placeholder
        hoverEnabled: true
        onPositionChanged: mouse => root.hovered = root.points.length > 1 ? Math.round(mouse.x / root.width * root.chart.maxX) : -1
        onPressed: mouse => root.hovered = root.points.length > 1 ? Math.round(mouse.x / root.width * root.chart.maxX) : -1
        onExited: root.hovered = -1
    }
    ToolTip {
        visible: root.hovered >= 0 && root.hovered < root.points.length
        x: root.hovered >= 0 && root.hovered < root.points.length ? root.px(root.points[root.hovered].x) - width / 2 : 0
        y: root.hovered >= 0 && root.hovered < root.points.length ? root.py(root.points[root.hovered].y) - height - 8 : 0
        contentItem: Label {
            text: root.hovered >= 0 && root.hovered < root.points.length ? root.points[root.hovered].tooltip : ""
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
