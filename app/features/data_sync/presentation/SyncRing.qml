// The activity ring: coloured slices of a doughnut, the icon with its count
// badge and the status text in the centre, and a turning quarter arc while
// the work runs. Slices and geometry come from the view model; the ring
// only draws them. Tappable rings are one circular button.
import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Cindral.Theme
import Cindral.Widgets

Item {
    id: ring

    // [{value (percent), color}], as the view model gives them.
    property var slices: []
    // side, iconSize, fontSize, inset, labelGap, badgeRaise, badgeOverhang, labelWidth.
    property var geometry
    // Without a geometry: the 72 ring of unbounded space at icon factor 0.32.
    readonly property var g: geometry ? geometry : ({ side: 72, iconSize: 23.04, fontSize: 10.08, inset: 9.36,
                                                      labelGap: 2.16, badgeRaise: 9.216, badgeOverhang: 10.368,
                                                      labelWidth: 38.05 })
    property string icon
    property color ringColor: Theme.primary
    property string label
    property bool showLabel: true
    property string badge
    property bool running: false
    property bool tappable: false
    signal tapped()

    readonly property real side: g.side
    implicitWidth: side
    implicitHeight: side

    // The view model's icon names as the icon font spells them.
    readonly property var iconNames: ({ candlestick: "show_chart", mail_unread: "mark_email_unread",
                                        mail_outline: "mail_outline" })

    Accessible.role: tappable ? Accessible.Button : Accessible.NoRole
    Accessible.name: label
    Accessible.ignored: !tappable
    Accessible.onPressAction: if (ring.tappable) ring.tapped()

    // The doughnut: one stroked arc per slice, clockwise from twelve
    // o'clock, adjacent slices meeting without a gap.
    readonly property real outerRadius: side / 2
    readonly property real thickness: outerRadius * 0.2
    function sliceStart(index) {
        const list = ring.slices || []
        let sum = 0
        for (let i = 0; i < index && i < list.length; ++i) sum += list[i].value
        return sum
    }
    Repeater {
        model: ring.slices || []
        delegate: Shape {
            required property var modelData
            required property int index
            anchors.centerIn: parent
            width: ring.side
            height: ring.side
            visible: modelData.value > 0
            ShapePath {
                strokeWidth: ring.thickness
                strokeColor: modelData.color
                fillColor: "transparent"
                capStyle: ShapePath.FlatCap
                PathAngleArc {
                    centerX: ring.side / 2
                    centerY: ring.side / 2
                    radiusX: ring.outerRadius - ring.thickness / 2
                    radiusY: radiusX
                    startAngle: -90 + ring.sliceStart(index) * 3.6
                    sweepAngle: modelData.value * 3.6
                }
            }
        }
    }

    // The quarter arc from twelve o'clock; turns once per 1100 ms while running.
    Shape {
        id: arc
        anchors.centerIn: parent
        width: ring.side
        height: ring.side
        visible: ring.running
        rotation: 0
        ShapePath {
            strokeWidth: ring.thickness
            strokeColor: ring.ringColor
            fillColor: "transparent"
            capStyle: ShapePath.FlatCap
            PathAngleArc {
                centerX: ring.side / 2
                centerY: ring.side / 2
                radiusX: ring.outerRadius - ring.thickness / 2
                radiusY: radiusX
                startAngle: -90
                sweepAngle: 90
            }
        }
        // Stepped ten times a second, not every frame: each frame redraws the
        // whole window (see AppBusyIndicator). Hidden, it does not turn.
        Timer {
            interval: 100
            repeat: true
            running: ring.running && arc.visible
            onTriggered: arc.rotation = (arc.rotation + 36) % 360
            onRunningChanged: if (!running) arc.rotation = 0
        }
    }

    Column {
        anchors.centerIn: parent
        width: ring.side - 2 * ring.g.inset
        spacing: ring.g.labelGap

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: ring.g.iconSize
            height: ring.g.iconSize
            AppIcon {
                anchors.fill: parent
                name: ring.iconNames[ring.icon] || ring.icon
                size: ring.g.iconSize
                color: ring.ringColor
            }
            Rectangle {
                visible: ring.badge.length > 0
                x: parent.width + ring.g.badgeOverhang - width
                y: -ring.g.badgeRaise
                height: Math.max(14, badgeText.implicitHeight)
                width: Math.max(14, badgeText.implicitWidth + 6)
                radius: 8
                color: Theme.errorFill
                border.width: 1
                border.color: Theme.surface
                Text {
                    id: badgeText
                    anchors.centerIn: parent
                    text: ring.badge
                    textFormat: Text.PlainText
                    font.pixelSize: 8
                    font.weight: 700
                    color: Theme.onError
                }
            }
        }
        Label {
            objectName: "syncRingLabel"
            visible: ring.showLabel
            anchors.horizontalCenter: parent.horizontalCenter
            // Narrower than the column: the hole's chord where the text ends.
            width: ring.g.labelWidth
            text: ring.label
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            maximumLineCount: 1
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 6
            font.pixelSize: ring.g.fontSize
            font.weight: 600
            lineHeight: 1.05
            // The ring's own tone (orange, grey) is too light for text.
            color: Theme.onSurface
        }
    }

    MouseArea {
        anchors.fill: parent
        enabled: ring.tappable
        visible: ring.tappable
        cursorShape: Qt.PointingHandCursor
        // Only inside the circle.
        onClicked: (mouse) => {
            const dx = mouse.x - width / 2, dy = mouse.y - height / 2
            if (dx * dx + dy * dy <= (width / 2) * (width / 2)) ring.tapped()
        }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: ring.ringColor
            opacity: parent.pressed ? 0.12 : 0
            Behavior on opacity { NumberAnimation { duration: 200 } }
        }
    }
}
