// A donut of weighted slices (fraction, colorIndex into the chart
// palette): outer radius 52 scaled to the item, centre radius 36, a gap of
// 2 between sections, no labels.
import QtQuick
import Cindral.Theme

Canvas {
    id: root

    property var slices: []

    onSlicesChanged: requestPaint()
    onWidthChanged: requestPaint()
    Connections { target: Theme; function onChanged() { root.requestPaint() } }

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        let total = 0
        for (const s of slices) total += Math.max(0, s.fraction)
        if (total <= 0) return
        const scale = Math.min(width, height) / 2 / 52
        const outer = 52 * scale
        const inner = 36 * scale
        const cx = width / 2
        const cy = height / 2
        const gap = 2 / outer
        let angle = -Math.PI / 2
        for (const s of slices) {
            const sweep = Math.max(0, s.fraction) / total * Math.PI * 2
            if (sweep <= 0) continue
            const from = angle + (slices.length > 1 ? gap / 2 : 0)
            const to = angle + sweep - (slices.length > 1 ? gap / 2 : 0)
            ctx.beginPath()
            ctx.arc(cx, cy, outer, from, to, false)
            ctx.arc(cx, cy, inner, to, from, true)
            ctx.closePath()
            ctx.fillStyle = Theme.chartPalette[s.colorIndex % Theme.chartPalette.length]
            ctx.fill()
            angle += sweep
        }
    }
}
