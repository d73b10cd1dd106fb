// The portfolio's and the benchmark's cumulative return (in percent) over
// the compared days: two lines without dots, no border, from the smallest
// to the largest value of both. A portfolio point of a day that is not a
// complete valuation is drawn hollow (`chart.incomplete`, one flag a point).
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

    function px(i, count) { return i / (count - 1) * width }
    function py(value) {
        const lo = chart.minY, hi = chart.maxY
        const span = hi > lo ? hi - lo : 1
        return height - 4 - ((value - lo) / span * (height - 8)) * reveal - (hi > lo ? 0 : (height - 8) / 2)
    }

    function line(ctx, values, color) {
        if (!values || values.length < 2) return
        ctx.beginPath()
        for (let i = 0; i < values.length; ++i) {
            const x = px(i, values.length), y = py(values[i])
            if (i === 0) ctx.moveTo(x, y); else ctx.lineTo(x, y)
        }
        ctx.strokeStyle = color
        ctx.lineWidth = 2
        ctx.stroke()
    }

    function hollowPoints(ctx, values, flags, color) {
        if (!values || !flags || values.length < 2) return
        ctx.lineWidth = 1.5
        ctx.strokeStyle = color
        ctx.fillStyle = Theme.surface
        let lastX = -1
        for (let i = 0; i < values.length; ++i) {
            if (!flags[i]) continue
            const x = px(i, values.length)
            if (x - lastX < 1) continue  // one a pixel column
            lastX = x
            ctx.beginPath()
            ctx.arc(x, py(values[i]), 3, 0, 2 * Math.PI)
            ctx.fill(); ctx.stroke()
        }
    }

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        line(ctx, chart.portfolio, Theme.primary)
        line(ctx, chart.benchmark, Theme.tertiary)
        hollowPoints(ctx, chart.portfolio, chart.incomplete, Theme.primary)
    }
}
