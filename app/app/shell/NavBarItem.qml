// One item of the floating bar: the icon in a circle filled with the primary
// colour when selected (180 ms, ease-out), the label under it.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Cindral.Theme
import Cindral.Widgets

AbstractButton {
    id: item

    property var entry
    property bool selected: false
    property int badge: 0
    property real itemWidth: 60

    implicitWidth: itemWidth
    implicitHeight: 60
    focusPolicy: Qt.StrongFocus
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: entry ? entry.label : ""
    Accessible.checkable: true
    Accessible.checked: selected

    background: Rectangle {
        radius: 14
        color: "transparent"
        border.width: item.visualFocus ? 2 : 0
        border.color: Theme.tertiary
    }

    contentItem: Item {
        Rectangle {
            id: circle
            width: 34
            height: 34
            radius: 17
            anchors.horizontalCenter: parent.horizontalCenter
            y: 4
            color: item.selected ? Theme.primary : "transparent"
            Behavior on color { ColorAnimation { duration: 180; easing.type: Easing.OutCubic } }
            AppIcon {
                anchors.centerIn: parent
                size: 22
                name: item.entry ? (item.selected ? item.entry.selectedIcon : item.entry.icon) : ""
                color: item.selected ? Theme.onPrimary : Theme.onSurfaceVariant
            }
            NavCountBadge {
                count: item.badge
                x: parent.width - width / 2 - 2
                y: -4
            }
        }
        Label {
            anchors.top: circle.bottom
            anchors.topMargin: 2
            anchors.horizontalCenter: parent.horizontalCenter
            // Inside its own item, with a hair of space: neighbouring long
            // labels ("Developer", "Transactions") must not run together.
            width: parent.width - 2
            horizontalAlignment: Text.AlignHCenter
            text: item.entry ? item.entry.label : ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            // Long labels ("Transactions", "Transaktionen") shrink to fit
            // rather than lose their end.
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 8
            font.pixelSize: 11
            font.weight: item.selected ? 700 : 500
            color: item.selected ? Theme.onSurface : Theme.onSurfaceVariant
        }
    }
}
