// A row's menu of actions, drawn with plain rectangles so it shows on the
// software renderer too. entries: [{ text, action }]; triggered(action).
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Cindral.Theme

Menu {
    id: menu

    property var entries: []
    signal triggeredAction(string action)

    Material.elevation: 0
    background: Rectangle {
        implicitWidth: 180
        radius: 8
        color: menu.Material.dialogColor
        border.width: 1
        border.color: Theme.outlineVariant
    }

    Repeater {
        model: menu.entries
        MenuItem {
            text: modelData.text
            Accessible.name: modelData.text
            onTriggered: menu.triggeredAction(modelData.action)
        }
    }
}
