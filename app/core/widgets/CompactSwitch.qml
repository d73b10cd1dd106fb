// The program's switch scaled into a box 56 wide and 32 high, with a
// tooltip. Without a change handler (`interactive` false) it is disabled.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Cindral.Theme

Item {
    id: root

    property bool checked: false
    property bool interactive: false
    property string tooltip
    property string key
    signal toggled(bool value)

    implicitWidth: 56
    implicitHeight: 32
    objectName: key

    AppSwitch {
        id: control
        anchors.centerIn: parent
        scale: Math.min(56 / Math.max(1, implicitWidth), 32 / Math.max(1, implicitHeight))
        checked: root.checked
        enabled: root.interactive
        padding: 0
        Accessible.name: root.tooltip
        // The owner decides: a refused or pending change shows the owner's
        // state again instead of the toggled one.
        onToggled: {
            const value = checked
            checked = Qt.binding(() => root.checked)
            root.toggled(value)
        }
        ToolTip.visible: hovered && root.tooltip.length > 0
        ToolTip.text: root.tooltip
    }
}
