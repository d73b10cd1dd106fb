// A choice chip: outlined, filled with the secondary container when chosen.
import QtQuick
import QtQuick.Controls
import Cindral.Theme

AbstractButton {
    id: root

    property bool selected: false

    checkable: false
    implicitHeight: 32
    implicitWidth: label.implicitWidth + 24
    Accessible.role: Accessible.RadioButton
    Accessible.name: text
    Accessible.checked: selected

    background: Rectangle {
        radius: 8
        color: root.selected ? Theme.secondaryContainer : "transparent"
        border.width: root.selected ? 0 : 1
        border.color: Theme.outline
    }
    contentItem: Label {
        id: label
        text: root.text
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: 13
        color: root.selected ? Theme.onSecondaryContainer : Theme.onSurfaceVariant
    }
}
