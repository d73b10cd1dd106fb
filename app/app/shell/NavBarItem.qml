// One item of the floating bar: the icon in a circle filled with the primary
// colour when selected (180 ms, ease-out), the label under it. An item is at
// least its given width and grows to hold its label at full size ("Tableau de
// bord", "Desenvolvedor"); the bar scales the row down when it does not fit.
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

    // The bold width, so that selecting an item does not move its neighbours.
    readonly property real labelWidth: Math.ceil(labelMetrics.advanceWidth)
    // Past this a label (a custom tab's own name) is cut with an ellipsis.
    readonly property real widthLimit: 112

    implicitWidth: Math.max(itemWidth, Math.min(widthLimit, labelWidth + 8))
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

    TextMetrics {
        id: labelMetrics
        text: item.entry ? item.entry.label : ""
        font.pixelSize: 11
        font.weight: 700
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
            objectName: "navBarLabel"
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
            font.pixelSize: 11
            font.weight: item.selected ? 700 : 500
            color: item.selected ? Theme.onSurface : Theme.onSurfaceVariant
        }
    }
}
