// The portfolio's and the benchmark's cumulative return (in percent) over
// the compared days: two lines without dots, no border, from the smallest
// to the largest value of both.
import QtQuick
import Cindral.Theme

Canvas {
    id: root

    property var chart: ({})
    property real reveal: 1

    onChartChanged: { reveal = 0; revealAnimation.restart() }
    onRevealChanged: requestPaint()
    onWidthChanged: requestPaint()
    Connections { target: Theme; function onChanged() { root.requestPaint() } }
    NumberAnimation { id: revealAnimation; target: root; property: "reveal"; from: 0; to: 1; duration: 150; easing.type: Easing.Linear }

    function line(ctx, values, color) {
        if (!values || values.length < 2) return
        const lo = chart.minY, hi = chart.maxY
        const span = hi > lo ? hi - lo : 1
        ctx.beginPath()
        for (let i = 0; i < values.length; ++i) {
            const x = i / (values.length - 1) * width
            const y = height - 4 - ((values[i] - lo) / span * (height - 8)) * reveal - (hi > lo ? 0 : (height - 8) / 2)
            if (i === 0) ctx.moveTo(x, y); else ctx.lineTo(x, y)
        }
        ctx.strokeStyle = color
        ctx.lineWidth = 2
        ctx.stroke()
    }

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        line(ctx, chart.portfolio, Theme.primary)
        line(ctx, chart.benchmark, Theme.tertiary)
    }
}
