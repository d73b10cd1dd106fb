// The shell around the nine branches: the rail from 900 wide (expanded from
// 1200) or, below 900, the floating bar over the page area, which then lies
// under FloatingNavInset. Every branch keeps its own page stack alive.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme
import "qrc:/cindral/app/router"

Item {
    id: shellView

    property QtObject shell
    property QtObject router
    // Layers above the branches (the sync error banner); the shell passes
    // them the page area.
    default property alias overlays: bodyOverlays.data

    Binding { target: shellView.shell; property: "windowWidth"; value: shellView.width; when: shellView.shell !== null }
    Binding { target: shellView.shell; property: "windowHeight"; value: shellView.height; when: shellView.shell !== null }

    readonly property bool useRail: shell ? shell.useRail : true
    // Where the page area starts, right of the rail and its divider.
    readonly property real pageLeft: body.x

    // The page of the branch shown, for the focus a closing popup drops.
    function focusCurrentPage() {
        const stack = branches.itemAt(branches.currentIndex)
        if (stack && stack.currentItem) stack.currentItem.forceActiveFocus()
    }

    Rectangle { anchors.fill: parent; color: Theme.background }

    GroupedNavRail {
        id: rail
        objectName: "navRail"
        visible: shellView.useRail
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: visible ? (expanded ? 244 : 88) : 0
        shell: shellView.shell
        expanded: shellView.shell ? shellView.shell.railExpanded : true
        onTapped: (entry) => shellView.shell.tapEntry(entry.id)
    }
    Rectangle {
        id: divider
        visible: shellView.useRail
        anchors.left: rail.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: visible ? 1 : 0
        color: Theme.outlineVariant
    }

    Item {
        id: body
        // The marker for pages on the floating layout.
        objectName: shellView.useRail ? "shellBody" : "FloatingNavInset"
        readonly property int inset: 88
        anchors.left: divider.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom

        StackLayout {
            id: branches
            anchors.fill: parent
            currentIndex: shellView.router ? shellView.router.currentBranch : 0
            onCurrentIndexChanged: {
                const s = itemAt(currentIndex)
                if (s) s.load()
            }
            Repeater {
                model: 9
                RoutedStack {
                    required property int index
                    objectName: "branch" + index
                    stackIndex: index
                    router: shellView.router
                    Component.onCompleted: if (shellView.router && shellView.router.branchStarted(index)) load()
                }
            }
        }
        Item {
            id: bodyOverlays
            anchors.fill: parent
            anchors.bottomMargin: shellView.useRail ? 0 : 88
        }
    }

    // Made only while narrow: a wide window's first frame builds less
    // (bench_window, first_frame_ms).
    Loader {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        active: !shellView.useRail
        sourceComponent: GroupedNavBar {
            objectName: "navBar"
            shell: shellView.shell
            onPrimaryTapped: (entry) => shellView.shell.tapEntry(entry.id)
            onTabTapped: (entry) => shellView.shell.tapEntry(entry.id)
        }
    }
}
