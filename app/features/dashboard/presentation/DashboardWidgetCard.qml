// A widget's card: the accent card, an icon badge, the title (not on
// small widgets) and the body below, stretched to the full width.
import QtQuick
import QtQuick.Controls
import Cindral.Theme
import Cindral.Widgets

AccentCard {
    id: card

    property string icon: "widgets"
    property string title
    // "small", "medium" or "large".
    property string size: "medium"
    default property alias body: bodyArea.data

    readonly property bool small: size === "small"
    readonly property int inset: small ? 12 : 16

    Accessible.role: Accessible.Grouping
    Accessible.name: title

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
