// The busy indicator of every loading state: a ring that turns a step ten
// times a second instead of every frame. Each animation frame redraws the
// whole window, and under a software renderer a spinner at 60 frames a
// second takes the CPU that the work it waits for needs (measured by
// bench/window). It stops while hidden, and while the window is not shown.
import QtQuick
import QtQuick.Window
import QtQuick.Templates as T
import QtQuick.Controls.Material

T.BusyIndicator {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 6

    readonly property bool turning: running && visible && !!Window.window && Window.window.visibility !== Window.Hidden
                                    && Window.window.visibility !== Window.Minimized

    contentItem: Item {
        implicitWidth: control.Material.touchTarget
        implicitHeight: control.Material.touchTarget
        visible: control.running

        Rectangle {
            id: ring
            readonly property real side: Math.min(parent.width, parent.height) * 0.8
            anchors.centerIn: parent
            width: side
            height: side
            radius: side / 2
            color: "transparent"
            border.width: Math.max(2, side / 10)
            border.color: control.Material.accentColor
            opacity: 0.25
        }
        // A dot stepped round the ring.
        Rectangle {
            id: dot
            property int step: 0
            readonly property real angle: step * Math.PI / 6
            readonly property real orbit: (ring.side - ring.border.width) / 2
            width: ring.border.width * 2
            height: width
            radius: width / 2
            color: control.Material.accentColor
            x: parent.width / 2 + orbit * Math.sin(angle) - width / 2
            y: parent.height / 2 - orbit * Math.cos(angle) - height / 2
        }
        Timer {
            interval: 100
            repeat: true
            running: control.turning
            onTriggered: dot.step = (dot.step + 1) % 12
        }
    }
}
