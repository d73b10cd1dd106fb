// The sizes a widget kind allows, each drawn as a miniature of its slots.
import QtQuick
import QtQuick.Controls
import Cindral.Theme

Rectangle {
    id: switcher
    // [{size, miniWidth, miniHeight, current, label}]
    property var sizes: []
    signal sizeSelected(string size)

    implicitWidth: row.implicitWidth + 12
    implicitHeight: row.implicitHeight + 12
    width: implicitWidth
    height: implicitHeight
    radius: 12
    color: Qt.alpha(Theme.surface, 0.94)
    border.width: 1
    border.color: Theme.outlineVariant

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        Repeater {
            model: switcher.sizes
            AbstractButton {
                required property var modelData
                width: Math.max(36, modelData.miniWidth + 12)
                height: Math.max(32, modelData.miniHeight + 12)
                Accessible.role: Accessible.Button
                Accessible.name: modelData.label
                Accessible.checked: modelData.current
                checkable: false
                ToolTip.text: modelData.label
                ToolTip.visible: hovered
                contentItem: Item {
                    Rectangle {
                        anchors.centerIn: parent
                        width: modelData.miniWidth
                        height: modelData.miniHeight
                        radius: 2
                        color: modelData.current ? Qt.alpha(Theme.primary, 0.35) : Qt.alpha(Theme.onSurfaceVariant, 0.15)
                        border.width: modelData.current ? 1.5 : 1
                        border.color: modelData.current ? Theme.primary : Theme.onSurfaceVariant
                    }
                }
                onClicked: switcher.sizeSelected(modelData.size)
            }
        }
    }
}
