// The card around one row of the settings, data-health and sync lists: the
// theme's surface, corner radius 12, flat, and the row's press highlight
// clipped to the rounded shape. No tap handling, divider, border or padding
// of its own. margin: outer insets (the lists pass 0 or 8 below).
import QtQuick
import Cindral.Theme

Item {
    id: card
    default property alias content: surface.data
    property real leftMargin: 0
    property real topMargin: 0
    property real rightMargin: 0
    property real bottomMargin: 0
    readonly property int cornerRadius: 12

    implicitWidth: surface.childrenRect.width + leftMargin + rightMargin
    implicitHeight: surface.childrenRect.height + topMargin + bottomMargin

    Rectangle {
        id: surface
        objectName: "appListRowCardSurface"
        anchors.fill: parent
        anchors.leftMargin: card.leftMargin
        anchors.topMargin: card.topMargin
        anchors.rightMargin: card.rightMargin
        anchors.bottomMargin: card.bottomMargin
        radius: card.cornerRadius
        color: Theme.surface
        antialiasing: true
        // Quick clips to rectangles only; rows draw their press highlight
        // with the card's cornerRadius so it stays inside the corners.
        clip: true
    }
}
