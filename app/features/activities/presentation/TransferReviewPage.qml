// Transfer legs without a pair: link a suggested pair, open a leg in the
// form, or mark it as a movement to or from the outside world.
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

    objectName: "TransferReviewPage"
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
            icon: "link"
            title: page.t.empty || ""
            message: ""
        }
        ColumnLayout {
            anchors.fill: parent
            spacing: 0
            visible: page.vm && !page.vm.loading && !page.vm.empty && page.vm.errorText.length === 0
            ProgressBar {
                Layout.fillWidth: true
                visible: page.vm && page.vm.suggestionsLoading
                indeterminate: true
            }
            AppListView {
                objectName: "transferReviewList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.margins: 16
                clip: true
                spacing: 8
                model: page.vm ? page.vm.rows : null
                delegate: Item {
                    id: entry
                    required property int index
                    required property string kind
                    required property string icon
                    required property string title
                    required property string subtitle
                    width: ListView.view.width
                    implicitHeight: kind === "heading" ? heading.implicitHeight : card.implicitHeight

                    Label {
                        id: heading
                        visible: entry.kind === "heading"
                        topPadding: 8
                        text: entry.title
                        textFormat: Text.PlainText
                        font.pixelSize: 16
                        font.weight: Font.Medium
                        color: Theme.onSurface
                    }

                    Rectangle {
                        id: card
                        visible: entry.kind !== "heading"
                        width: parent.width
                        implicitHeight: line.implicitHeight + 16
                        radius: 12
                        color: Theme.surfaceContainer
                        RowLayout {
                            id: line
                            anchors.fill: parent
                            anchors.leftMargin: 12
                            anchors.rightMargin: 8
                            spacing: 12
                            AppIcon { name: entry.icon; size: 24; color: Theme.primary }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Label { Layout.fillWidth: true; text: entry.title; textFormat: Text.PlainText; elide: Text.ElideRight; color: Theme.onSurface }
                                Label { Layout.fillWidth: true; text: entry.subtitle; textFormat: Text.PlainText; elide: Text.ElideRight; font.pixelSize: 12; color: Theme.onSurfaceVariant }
                            }
                            AppButton {
                                objectName: "transfersLink"
                                visible: entry.kind === "suggestion"
                                highlighted: true
                                text: page.t.link || ""
                                Accessible.name: text
                                onClicked: page.vm.link(entry.index)
                            }
                            ToolButton {
                                visible: entry.kind === "leg"
                                Accessible.name: page.t.edit || ""
                                ToolTip.visible: hovered
                                ToolTip.text: Accessible.name
                                contentItem: AppIcon { name: "edit"; size: 20; color: Theme.onSurfaceVariant }
                                onClicked: if (typeof appRouter !== "undefined") appRouter.push(page.vm.editPath(entry.index))
                            }
                            ToolButton {
                                objectName: "transfersMarkExternal"
                                visible: entry.kind === "leg"
                                Accessible.name: page.t.markExternal || ""
                                ToolTip.visible: hovered
                                ToolTip.text: Accessible.name
                                contentItem: AppIcon { name: "public"; size: 20; color: Theme.onSurfaceVariant }
                                onClicked: page.vm.markExternal(entry.index)
                            }
                        }
                    }
                }
            }
        }
    }
}
