// Stands in for the dashboard's accent picker until it is wired: the
// default accent (stored as none) and the named accent colours.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets

ColumnLayout {
    id: root
    property string accent
    signal chosen(string hex)
    spacing: 8

    readonly property var choices: [
        { hex: "", name: L10n.profilesDefault },
        { hex: "#2F80ED", name: L10n.dashboardAccentBlue },
        { hex: "#F2994A", name: L10n.dashboardAccentOrange },
        { hex: "#9B51E0", name: L10n.dashboardAccentPurple },
        { hex: "#00B8D9", name: L10n.dashboardAccentCyan },
        { hex: "#E8587A", name: L10n.dashboardAccentRose },
        { hex: "#5C6BC0", name: L10n.dashboardAccentIndigo },
        { hex: "#26A69A", name: L10n.dashboardAccentTeal },
        { hex: "#27AE60", name: L10n.dashboardAccentGreen },
        { hex: "#EB5757", name: L10n.dashboardAccentRed }
    ]

    EditorSectionHeader { Layout.fillWidth: true; title: L10n.dashboardWidgetAccent }
    Flow {
        Layout.fillWidth: true
        spacing: 10
        Repeater {
            model: root.choices
            delegate: AbstractButton {
                required property var modelData
                readonly property bool selected: root.accent.toUpperCase() === modelData.hex.toUpperCase()
                width: 36
                height: 36
                Accessible.name: modelData.name
                Accessible.checkable: true
                Accessible.checked: selected
                ToolTip.visible: hovered
                ToolTip.text: modelData.name
                onClicked: root.chosen(modelData.hex)
                background: Rectangle {
                    radius: 18
                    color: modelData.hex.length > 0 ? modelData.hex : Theme.primary
                    border.width: parent.selected ? 3 : 1
                    border.color: parent.selected ? Theme.onSurface : Theme.outlineVariant
                }
                contentItem: AppIcon {
                    visible: parent.selected || parent.modelData.hex.length === 0
                    name: parent.selected ? "check" : "auto_awesome"
                    size: 18
                    color: "white"
                }
            }
        }
    }
}
