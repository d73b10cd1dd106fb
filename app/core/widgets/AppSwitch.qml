// A switch drawn with plain rectangles: Material's handle is a shadowed
// layer the software renderer leaves blank, and its half-transparent track
// reads the same on and off in the dark theme. On: a filled track with the
// handle at the end; off: an outlined track with a small handle at the start.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Cindral.Theme

Switch {
    id: control

    readonly property color tint: Theme.controlAccent
    // The handle on the filled track, from the accent's brightness (the
    // dark theme's accent is light).
    readonly property color onTint: 0.299 * tint.r + 0.587 * tint.g + 0.114 * tint.b > 0.6 ? "#1f1f1f" : "white"

    // The handle sits after the text, so the text keeps the room at its
    // end instead of the style's room before it (it ran under the handle).
    contentItem: Label {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        color: control.enabled ? control.Material.foreground : control.Material.hintTextColor
        rightPadding: control.indicator.width + control.spacing
    }

    indicator: Rectangle {
        implicitWidth: 52
        implicitHeight: 32
        x: control.text.length > 0 ? control.width - width - control.rightPadding : control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        opacity: control.enabled ? 1 : 0.38
        color: control.checked ? control.tint : "transparent"
        border.width: 2
        border.color: control.checked ? control.tint : Theme.onSurfaceVariant
        Rectangle {
            readonly property real size: control.checked || control.down ? 24 : 16
            width: size
            height: size
            radius: size / 2
            anchors.verticalCenter: parent.verticalCenter
            x: control.checked ? parent.width - width - 4 : 8 - (size - 16) / 2
            color: control.checked ? control.onTint : Theme.onSurfaceVariant
            Behavior on x { NumberAnimation { duration: 120 } }
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: height / 2
            color: "transparent"
            border.width: 2
            border.color: control.tint
            visible: control.visualFocus
        }
    }
}
