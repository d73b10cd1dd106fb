// One ring gauge: the track (not animated), the value arc (fills in over
// 400 ms) and the percent in the centre. `geometry` is the model's
// ringGeometry map for this item's size.
import QtQuick
import QtQuick.Controls
import QtQuick.Shapes

Item {
    id: ring

    property var geometry: ({})
    property bool hasRatio: false
    property real ratio: 0          // clamped to 0..1
    property string label: "--"
    property color ringColor: "gray"
    property color trackColor: "lightgray"
    property bool roundEnds: false  // the track's ends and a full value ring

    readonly property bool shown: !!geometry.visible
    readonly property real side: shown ? geometry.side : 0
    readonly property real cx: width / 2
    readonly property real cy: height / 2
    readonly property real roundInset: shown ? geometry.roundInset : 0

    // What the value arc draws now (animated from the previous value).
    property real shownRatio: 0
    Behavior on shownRatio { NumberAnimation { duration: 400; easing.type: Easing.OutCubic } }
    Component.onCompleted: shownRatio = hasRatio ? ratio : 0
    onRatioChanged: shownRatio = hasRatio ? ratio : 0
    onHasRatioChanged: shownRatio = hasRatio ? ratio : 0

    readonly property bool full: shownRatio >= 1
    // Partial values always have round ends kept inside their own angle.
    readonly property real valueSweepRaw: shownRatio * (shown ? geometry.sweep : 0)
    readonly property real valueSweep: full ? geometry.sweep : Math.max(0, valueSweepRaw - 2 * roundInset)
    readonly property real valueStart: full ? geometry.paintStartAngle
                                            : geometry.paintStartAngle + (valueSweepRaw - valueSweep) / 2
    readonly property bool valueRound: full ? roundEnds : true

    Accessible.ignored: true

    Shape {
        anchors.fill: parent
        visible: ring.shown
        antialiasing: true
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            strokeColor: ring.trackColor
            strokeWidth: ring.shown ? ring.geometry.thickness : 0
            fillColor: "transparent"
            capStyle: ring.roundEnds ? ShapePath.RoundCap : ShapePath.FlatCap
            PathAngleArc {
                centerX: ring.cx
                centerY: ring.cy
                radiusX: ring.shown ? ring.geometry.radius : 0
                radiusY: radiusX
                // Round ends stay inside the arc, as on the value.
                startAngle: ring.shown ? ring.geometry.paintStartAngle + (ring.roundEnds ? ring.roundInset : 0) : 0
                sweepAngle: ring.shown ? ring.geometry.sweep - (ring.roundEnds ? 2 * ring.roundInset : 0) : 0
            }
        }
        ShapePath {
            strokeColor: ring.hasRatio && ring.shownRatio > 0 ? ring.ringColor : "transparent"
            strokeWidth: ring.shown ? ring.geometry.thickness : 0
            fillColor: "transparent"
            capStyle: ring.valueRound ? ShapePath.RoundCap : ShapePath.FlatCap
            PathAngleArc {
                centerX: ring.cx
                centerY: ring.cy
                radiusX: ring.shown ? ring.geometry.radius : 0
                radiusY: radiusX
                startAngle: ring.valueStart
                sweepAngle: ring.valueSweep
            }
        }
    }

    Label {
        anchors.centerIn: parent
        visible: ring.shown
        width: ring.side * 0.7
        height: ring.side * 0.4
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        text: ring.label
        textFormat: Text.PlainText
        font.bold: true
        font.pixelSize: ring.shown ? ring.geometry.centreTextSize : 12
        lineHeight: 1.0
        fontSizeMode: Text.Fit
        minimumPixelSize: 6
        color: ring.ringColor
        Accessible.ignored: true
    }
}
