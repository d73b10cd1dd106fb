// Groups of activities that record one event twice: expand a group to
// delete single members, keep only the oldest, or merge into the oldest.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme
import Cindral.Widgets

AppPage {
    id: page

    property var viewModel
    readonly property var vm: viewModel
    readonly property var t: vm ? vm.texts : ({})

    objectName: "DuplicateActivitiesPage"
    pageTitle: t.title || ""
    showBack: true
    onBackRequested: appRouter.pop()

    Connections {
        target: page.vm
        function onMessage(text, isError) { AppSnackbar.show(text, isError) }
    }

    Item {
        anchors.fill: parent
        BusyIndicator { anchors.centerIn: parent; running: page.vm && page.vm.loading; visible: running }
        ErrorState {
            anchors.fill: parent
            visible: page.vm && page.vm.errorText.length > 0
            message: page.vm ? page.vm.errorText : ""
            canRetry: true
            onRetryRequested: page.vm.retry()
        }
        StateMessage {
            anchors.fill: parent
            visible: page.vm && page.vm.empty
            icon: "content_copy"
            title: page.t.empty || ""
            message: ""
        }
        AppListView {
            objectName: "duplicateGroups"
            anchors.fill: parent
            anchors.margins: 16
            clip: true
            spacing: 1
            visible: page.vm && !page.vm.loading && !page.vm.empty
            model: page.vm ? page.vm.groups : null
            delegate: ColumnLayout {
                id: group
                required property int index
                required property string title
                required property string subtitle
                required property var members
                property bool expanded: false
                width: ListView.view.width
                spacing: 0

                ItemDelegate {
                    objectName: "duplicateGroup"
                    Layout.fillWidth: true
                    Accessible.name: group.title
                    onClicked: group.expanded = !group.expanded
                    contentItem: RowLayout {
                        spacing: 12
                        AppIcon { name: "content_copy"; size: 24; color: Theme.onSurfaceVariant }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label { Layout.fillWidth: true; text: group.title; textFormat: Text.PlainText; elide: Text.ElideRight; color: Theme.onSurface }
                            Label { Layout.fillWidth: true; text: group.subtitle; textFormat: Text.PlainText; elide: Text.ElideRight; font.pixelSize: 12; color: Theme.onSurfaceVariant }
                        }
                        AppIcon { name: group.expanded ? "expand_less" : "expand_more"; size: 24; color: Theme.onSurfaceVariant }
                    }
                }
                Repeater {
                    // The members of one group: a handful, not the ledger.
                    model: group.expanded ? group.members : []
                    RowLayout {
                        required property var modelData
                        required property int index
                        Layout.fillWidth: true
                        Layout.leftMargin: 52
                        Layout.rightMargin: 8
                        Label { Layout.fillWidth: true; text: modelData.text; textFormat: Text.PlainText; elide: Text.ElideRight; font.pixelSize: 13; color: Theme.onSurface }
                        ToolButton {
                            Accessible.name: page.t.delete
                            ToolTip.visible: hovered
                            ToolTip.text: Accessible.name
                            contentItem: AppIcon { name: "delete_outline"; size: 20; color: Theme.onSurfaceVariant }
                            onClicked: page.vm.deleteMember(group.index, index)
                        }
                    }
                }
                RowLayout {
                    visible: group.expanded
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.bottomMargin: 12
                    spacing: 8
                    Item { Layout.fillWidth: true }
                    AppButton {
                        objectName: "duplicatesKeepOldest"
                        flat: true
                        text: page.t.keepOldest || ""
                        Accessible.name: text
                        onClicked: page.vm.keepOldest(group.index)
                    }
                    AppButton {
                        objectName: "duplicatesMerge"
                        highlighted: true
                        text: page.t.merge || ""
                        Accessible.name: text
                        onClicked: page.vm.merge(group.index)
                    }
                }
                Rectangle { Layout.fillWidth: true; height: 1; color: Theme.outlineVariant }
            }
        }
    }
}
