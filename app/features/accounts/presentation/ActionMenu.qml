// A row's menu of actions. entries: [{ text, action }]; triggered(action).
import QtQuick
import QtQuick.Controls
import Cindral.Widgets

AppMenu {
    id: menu

    property var entries: []
    signal triggeredAction(string action)

    Repeater {
        model: menu.entries
        MenuItem {
            text: modelData.text
            Accessible.name: modelData.text
            onTriggered: menu.triggeredAction(modelData.action)
        }
    }
}
