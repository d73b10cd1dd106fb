// A fingerprint drawn as nested open arcs.
import QtQuick

Canvas {
    id: icon
    property color color: "black"
    property real size: 20
    width: size
    height: size
    onColorChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d")
        const s = icon.size
        ctx.reset()
        ctx.strokeStyle = icon.color
        ctx.lineWidth = Math.max(1.5, s * 0.08)
        ctx.lineCap = "round"
        for (let i = 0; i < 4; ++i) {
            const r = s * (0.12 + i * 0.12)
            ctx.beginPath()
            ctx.arc(s * 0.5, s * 0.55, r, Math.PI * (1.1 - i * 0.05), Math.PI * (1.9 + i * 0.05) + (i % 2 ? 0.6 : 0.9), false)
            ctx.stroke()
        }
    }
}
