// The outlined lock: a shackle over a rounded body with a keyhole.
import QtQuick

Canvas {
    id: icon
    property color color: "black"
    property real size: 40
    width: size
    height: size
    onColorChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d")
        const s = icon.size
        ctx.reset()
        ctx.strokeStyle = icon.color
        ctx.fillStyle = icon.color
        ctx.lineWidth = s * 0.08
        ctx.beginPath()
        ctx.arc(s * 0.5, s * 0.38, s * 0.2, Math.PI, 0, false)
        ctx.lineTo(s * 0.7, s * 0.46)
        ctx.moveTo(s * 0.3, s * 0.38)
        ctx.lineTo(s * 0.3, s * 0.46)
        ctx.stroke()
        const x = s * 0.18, y = s * 0.46, w = s * 0.64, h = s * 0.44, r = s * 0.08
        ctx.beginPath()
        ctx.moveTo(x + r, y)
        ctx.arcTo(x + w, y, x + w, y + h, r)
        ctx.arcTo(x + w, y + h, x, y + h, r)
        ctx.arcTo(x, y + h, x, y, r)
        ctx.arcTo(x, y, x + w, y, r)
        ctx.closePath()
        ctx.stroke()
        ctx.beginPath()
        ctx.arc(s * 0.5, s * 0.66, s * 0.06, 0, 2 * Math.PI, false)
        ctx.fill()
    }
}
