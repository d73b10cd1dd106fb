// Activities flagged for review: open one in the form, delete it, or mark
// them all reviewed.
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

    objectName: "NeedsReviewPage"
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
            icon: "checklist"
            title: page.t.empty || ""
            message: ""
        }
        ColumnLayout {
            anchors.fill: parent
            spacing: 0
            visible: page.vm && !page.vm.loading && !page.vm.empty && page.vm.errorText.length === 0
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 12
                Label {
                    objectName: "needsReviewCount"
                    Layout.fillWidth: true
                    text: page.vm ? page.vm.countText : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: Font.Medium
                    color: Theme.onSurface
                }
                AppButton {
                    objectName: "needsReviewConfirmAll"
                    highlighted: true
                    text: page.t.confirmAll || ""
                    Accessible.name: text
                    onClicked: page.vm.confirmAll()
                }
            }
            AppListView {
                objectName: "needsReviewList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.margins: 16
                clip: true
                model: page.vm ? page.vm.rows : null
                delegate: ColumnLayout {
                    required property int index
                    required property string icon
                    required property string title
                    required property string subtitle
                    width: ListView.view.width
                    spacing: 0
                    Rectangle { visible: index > 0; Layout.fillWidth: true; height: 1; color: Theme.outlineVariant }
                    ItemDelegate {
                        Layout.fillWidth: true
                        Accessible.name: title
                        onClicked: if (typeof appRouter !== "undefined") appRouter.push(page.vm.editPath(index))
                        contentItem: RowLayout {
                            spacing: 12
                            AppIcon { name: icon; size: 24; color: Theme.onSurfaceVariant }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Label { Layout.fillWidth: true; text: title; textFormat: Text.PlainText; elide: Text.ElideRight; color: Theme.onSurface }
                                Label { Layout.fillWidth: true; text: subtitle; textFormat: Text.PlainText; elide: Text.ElideRight; font.pixelSize: 12; color: Theme.onSurfaceVariant }
                            }
                            ToolButton {
                                Accessible.name: page.t.delete
                                ToolTip.visible: hovered
                                ToolTip.text: Accessible.name
                                contentItem: AppIcon { name: "delete_outline"; size: 20; color: Theme.onSurfaceVariant }
                                onClicked: page.vm.deleteAt(index)
                            }
                        }
                    }
                }
            }
        }
    }
}
