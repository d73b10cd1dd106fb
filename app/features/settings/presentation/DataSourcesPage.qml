// The quote providers in their fallback order: capabilities, rate limit and
// the last health result of each, moved up and down; the action tests all.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Theme
import Cindral.Widgets

AppPage {
    id: page
    objectName: "dataSourcesPage"
    pageTitle: L10n.dataSourcesTitle

    // DataSourcesViewModel.
    property var viewModel

    showBack: StackView.index > 0
    onBackRequested: appRouter.pop()

    actions: [
        ToolButton {
            objectName: "dataSourcesTestButton"
            enabled: page.viewModel && !page.viewModel.testing
            contentItem: AppIcon { name: "network_check" }
            ToolTip.visible: hovered
            ToolTip.text: L10n.dataSourcesTest
            Accessible.name: L10n.dataSourcesTest
            onClicked: page.viewModel.testAll()
        }
    ]

    Connections {
        target: page.viewModel
        function onSnackbar(text, isError) { AppSnackbar.show(text, isError) }
    }

    AppListView {
        id: list
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12
        clip: true
        model: page.viewModel ? page.viewModel.cards : []
        header: Label {
            width: ListView.view.width
            bottomPadding: 12
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.onSurfaceVariant
            text: L10n.dataSourcesSubtitle
        }
        footer: Item { height: page.navInset }
        delegate: AppCard {
            id: card
            required property var modelData
            required property int index
            width: ListView.view.width
            implicitHeight: body.implicitHeight + 32

            ColumnLayout {
                id: body
                width: card.width - 2 * card.padding
                spacing: 4
                RowLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: body.width
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        spacing: 2
                        Label {
                            text: card.modelData.name
                            textFormat: Text.PlainText
                            font.pixelSize: 15
                            font.weight: 600
                            color: Theme.onSurface
                        }
                        Label {
                            text: L10n.dataSourcesAvailable
                            font.pixelSize: 12
                            color: Theme.primary
                        }
                    }
                    Item { Layout.fillWidth: true }
                    ToolButton {
                        objectName: "dataSourcesUp_" + card.modelData.id
                        enabled: card.modelData.canUp
                        contentItem: AppIcon { name: "arrow_upward"; opacity: parent.enabled ? 1 : 0.35 }
                        Accessible.name: card.modelData.name + " ↑"
                        onClicked: page.viewModel.move(card.index, -1)
                    }
                    ToolButton {
                        objectName: "dataSourcesDown_" + card.modelData.id
                        enabled: card.modelData.canDown
                        contentItem: AppIcon { name: "arrow_downward"; opacity: parent.enabled ? 1 : 0.35 }
                        Accessible.name: card.modelData.name + " ↓"
                        onClicked: page.viewModel.move(card.index, 1)
                    }
                }
                Flow {
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    spacing: 4
                    Repeater {
                        model: card.modelData.chips
                        delegate: Rectangle {
                            required property string modelData
                            implicitWidth: chipText.implicitWidth + 16
                            implicitHeight: 24
                            radius: 12
                            color: Theme.secondaryContainer
                            Label {
                                id: chipText
                                anchors.centerIn: parent
                                text: parent.modelData
                                font.pixelSize: 11
                                color: Theme.onSecondaryContainer
                            }
                        }
                    }
                }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.onSurfaceVariant
                    text: card.modelData.coverage + "\n" + card.modelData.rate
                }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    text: card.modelData.status
                    color: card.modelData.statusKind === "ok" ? Theme.primary
                         : card.modelData.statusKind === "error" ? Theme.error : Theme.onSurface
                }
            }
        }
    }
}
