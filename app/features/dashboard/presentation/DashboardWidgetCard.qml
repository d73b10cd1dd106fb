// A widget's card: accent-tinted frame, an icon badge, the title (not on
// small widgets) and the body below, stretched to the full width.
import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Cindral.Theme
import Cindral.Widgets

Rectangle {
    id: card

    property color accentColor: Theme.primary
    property string icon: "widgets"
    property string title
    // "small", "medium" or "large".
    property string size: "medium"
    default property alias body: bodyArea.data

    readonly property bool small: size === "small"
    readonly property int inset: small ? 12 : 16

    radius: 16
    clip: true
    color: Theme.surfaceContainer
    border.width: 1
    border.color: Qt.alpha(accentColor, 0.22)
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    // The accent fades out from the top-left corner to the bottom-right.
    Shape {
        anchors.fill: parent
        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: 0; y1: 0
                x2: card.width; y2: card.height
                GradientStop { position: 0; color: Qt.alpha(card.accentColor, 0.10) }
                GradientStop { position: 1; color: "transparent" }
            }
            startX: card.radius; startY: 0
            PathLine { x: card.width - card.radius; y: 0 }
            PathArc { x: card.width; y: card.radius; radiusX: card.radius; radiusY: card.radius }
            PathLine { x: card.width; y: card.height - card.radius }
            PathArc { x: card.width - card.radius; y: card.height; radiusX: card.radius; radiusY: card.radius }
            PathLine { x: card.radius; y: card.height }
            PathArc { x: 0; y: card.height - card.radius; radiusX: card.radius; radiusY: card.radius }
            PathLine { x: 0; y: card.radius }
            PathArc { x: card.radius; y: 0; radiusX: card.radius; radiusY: card.radius }
        }
    }

    Row {
        id: header
        x: card.inset
        y: card.inset
        spacing: 8
        Rectangle {
            id: badge
            width: card.small ? 30 : 36
            height: width
            radius: 12
            color: Qt.alpha(card.accentColor, 0.15)
            AppIcon {
                anchors.centerIn: parent
                name: card.icon
                size: card.small ? 17 : 20
                color: card.accentColor
            }
        }
        Label {
            visible: !card.small
            width: card.width - 2 * card.inset - badge.width - header.spacing
            anchors.verticalCenter: badge.verticalCenter
            text: card.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.bold: true
            font.pixelSize: 14
            color: Theme.onSurface
        }
    }

    Item {
        id: bodyArea
        x: card.inset
        y: header.y + header.height + 8
        width: card.width - 2 * card.inset
        height: Math.max(0, card.height - y - card.inset)
    }
}
