// A card of the theme: surface colour, flat, corner radius 16, no margin.
import QtQuick
import Cindral.Theme

Rectangle {
    default property alias content: inner.data
    property int padding: 16

    radius: Theme.cardRadius
    color: Theme.surface
    implicitWidth: inner.childrenRect.width + 2 * padding
    implicitHeight: inner.childrenRect.height + 2 * padding

    Item {
        id: inner
        anchors.fill: parent
        anchors.margins: parent.padding
    }
}
