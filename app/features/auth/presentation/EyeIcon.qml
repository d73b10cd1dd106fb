// The outlined eye; crossed out while the password is shown.
import QtQuick

Canvas {
    id: icon
    property color color: "black"
    property real size: 24
    property bool crossed: false
    width: size
    height: size
    onColorChanged: requestPaint()
    onCrossedChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d")
        const s = icon.size
        ctx.reset()
        ctx.strokeStyle = icon.color
        ctx.lineWidth = s * 0.08
        ctx.beginPath()
        ctx.moveTo(s * 0.08, s * 0.5)
        ctx.quadraticCurveTo(s * 0.5, s * 0.1, s * 0.92, s * 0.5)
        ctx.quadraticCurveTo(s * 0.5, s * 0.9, s * 0.08, s * 0.5)
        ctx.closePath()
        ctx.stroke()
        ctx.beginPath()
        ctx.arc(s * 0.5, s * 0.5, s * 0.13, 0, 2 * Math.PI, false)
        ctx.stroke()
        if (icon.crossed) {
            ctx.beginPath()
            ctx.moveTo(s * 0.15, s * 0.15)
            ctx.lineTo(s * 0.85, s * 0.85)
            ctx.stroke()
        }
    }
}
