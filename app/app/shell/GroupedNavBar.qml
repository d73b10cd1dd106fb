// The floating bottom bar of narrow windows: two pill-shaped clusters, 8
// apart, at most 560 wide together, scaled down when they do not fit. Left:
// the dashboard item, plus the tabs when the dashboard side is shown.
// Right: the mine-side tabs when that side is shown, then the mine item.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Cindral.Theme

Item {
    id: bar

    property QtObject shell
    signal primaryTapped(var entry)
    signal tabTapped(var entry)

    readonly property var sideEntries: shell ? shell.sideEntries : []
    readonly property bool dashboardSide: shell ? shell.sideShown === "dashboard" : false
    readonly property real available: Math.min(560, width - 24)
    readonly property real tabWidth: shell ? shell.tabWidth(sideEntries.length, available) : 64
    readonly property real rowWidth: leftCluster.width + 8 + rightCluster.width

    height: 88

    // The band under the clusters is the page background, so page content
    // scrolled under the bar does not show between and around them.
    Rectangle {
        objectName: "navBarBand"
        anchors.fill: parent
        color: Theme.background
        Rectangle { width: parent.width; height: 1; color: Theme.outlineVariant }
    }
    // Taps on the band do not fall through to the page below.
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }

    Row {
        id: clusters
        spacing: 8
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        scale: bar.rowWidth > bar.available ? bar.available / bar.rowWidth : 1
        transformOrigin: Item.Bottom

        Rectangle {
            id: leftCluster
            objectName: "navBarLeft"
            height: 64
            width: leftRow.width + 12
            radius: 32
            color: Theme.surface
            border.color: Theme.outlineVariant
            Row {
                id: leftRow
                x: 6
                anchors.verticalCenter: parent.verticalCenter
                NavBarItem {
                    entry: bar.shell ? bar.shell.dashboardEntry : null
                    selected: bar.shell && entry && bar.shell.selectedId === entry.id
                    onClicked: bar.primaryTapped(entry)
                }
                Repeater {
                    model: bar.dashboardSide ? bar.sideEntries : []
                    NavBarItem {
                        required property var modelData
                        entry: modelData
                        itemWidth: bar.tabWidth
                        selected: bar.shell.selectedId === modelData.id
                        onClicked: bar.tabTapped(modelData)
                    }
                }
            }
        }
        Rectangle {
            id: rightCluster
            objectName: "navBarRight"
            height: 64
            width: rightRow.width + 12
            radius: 32
            color: Theme.surface
            border.color: Theme.outlineVariant
            Row {
                id: rightRow
                x: 6
                anchors.verticalCenter: parent.verticalCenter
                Repeater {
                    model: bar.dashboardSide ? [] : bar.sideEntries
                    NavBarItem {
                        required property var modelData
                        entry: modelData
                        itemWidth: bar.tabWidth
                        selected: bar.shell.selectedId === modelData.id
                        onClicked: bar.tabTapped(modelData)
                    }
                }
                NavBarItem {
                    entry: bar.shell ? bar.shell.mineEntry : null
                    selected: bar.shell && entry && bar.shell.selectedId === entry.id
                    badge: bar.shell ? bar.shell.badgeCount : 0
                    onClicked: bar.primaryTapped(entry)
                }
            }
        }
    }
}
