// A round button on a widget in edit mode.
import QtQuick
import QtQuick.Controls
import Cindral.Theme
import Cindral.Widgets

AbstractButton {
    id: action
    property string iconName
    property string label
    width: 32
    height: 32
    Accessible.role: Accessible.Button
    Accessible.name: label
    ToolTip.text: label
    ToolTip.visible: hovered
    background: Rectangle {
        radius: 16
        color: Qt.alpha(Theme.surface, 0.92)
        border.width: 1
        border.color: Theme.outlineVariant
    }
    contentItem: AppIcon { name: action.iconName; size: 18 }
}
