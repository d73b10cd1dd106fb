// The side rail of wide windows: 244 wide expanded, 88 compact; the brand
// mark, the dashboard entry and its tabs, a divider, the mine entry (with
// the badge) and its tabs. Scrolls when the entries do not fit.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme

Rectangle {
    id: rail

    property QtObject shell
    property bool expanded: true
    signal tapped(var entry)

    width: expanded ? 244 : 88
    color: Theme.background

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: column
            x: rail.expanded ? 10 : 6
            y: 16
            width: rail.width - 2 * x
            spacing: 4

            BrandMark {
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 12
                size: rail.expanded ? 40 : 34
            }
            NavRailItem {
                Layout.fillWidth: true
                entry: rail.shell ? rail.shell.dashboardEntry : null
                expanded: rail.expanded
                selected: rail.shell && entry && rail.shell.selectedId === entry.id
                onClicked: rail.tapped(entry)
            }
            Repeater {
                model: rail.shell ? rail.shell.dashboardTabs : []
                NavRailItem {
                    required property var modelData
                    Layout.fillWidth: true
                    entry: modelData
                    expanded: rail.expanded
                    selected: rail.shell.selectedId === modelData.id
                    onClicked: rail.tapped(modelData)
                }
            }
            Rectangle {
                objectName: "railDivider"
                Layout.fillWidth: true
                Layout.topMargin: 8
                Layout.bottomMargin: 8
                height: 1
                color: Theme.outlineVariant
            }
            NavRailItem {
                Layout.fillWidth: true
                entry: rail.shell ? rail.shell.mineEntry : null
                expanded: rail.expanded
                badge: rail.shell ? rail.shell.badgeCount : 0
                selected: rail.shell && entry && rail.shell.selectedId === entry.id
                onClicked: rail.tapped(entry)
            }
            Repeater {
                model: rail.shell ? rail.shell.mineTabs : []
                NavRailItem {
                    required property var modelData
                    Layout.fillWidth: true
                    entry: modelData
                    expanded: rail.expanded
                    selected: rail.shell.selectedId === modelData.id
                    onClicked: rail.tapped(modelData)
                }
            }
        }
    }
}
