// One rail item: expanded, icon and label side by side; compact, the label
// under the icon. Selected: a primary-coloured background, on-primary ink.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme
import Cindral.Widgets

AbstractButton {
    id: item

    property var entry
    property bool selected: false
    property bool expanded: true
    property int badge: 0

    implicitHeight: expanded ? 48 : 64
    focusPolicy: Qt.StrongFocus
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: entry ? entry.label : ""
    Accessible.checkable: true
    Accessible.checked: selected

    readonly property color ink: selected ? Theme.onPrimary : Theme.onSurface

    background: Rectangle {
        radius: 14
        color: item.selected ? Theme.primary : (item.hovered ? Theme.surfaceContainerHighest : "transparent")
        border.width: item.visualFocus ? 2 : 0
        border.color: Theme.tertiary
    }

    contentItem: Item {
        Item {
            id: iconBox
            width: 24
            height: 24
            x: item.expanded ? 14 : (parent.width - width) / 2
            y: item.expanded ? (parent.height - height) / 2 : 10
            AppIcon {
                anchors.fill: parent
                size: 24
                name: item.entry ? (item.selected ? item.entry.selectedIcon : item.entry.icon) : ""
                color: item.ink
            }
            NavCountBadge {
                count: item.badge
                x: parent.width - width / 2
                y: -6
            }
        }
        Label {
            x: item.expanded ? iconBox.x + iconBox.width + 14 : 4
            width: item.expanded ? parent.width - x - 8 : parent.width - 8
            y: item.expanded ? (parent.height - height) / 2 : iconBox.y + iconBox.height + 4
            horizontalAlignment: item.expanded ? Text.AlignLeft : Text.AlignHCenter
            text: item.entry ? item.entry.label : ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 8
            font.pixelSize: item.expanded ? 14 : 11
            font.weight: item.entry && item.entry.isPrimary ? 700 : 500
            color: item.ink
        }
    }
}
