// The portfolios: create, edit name, description and colour, delete all
// but the default one.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets

AppPage {
    id: page

    property var viewModel

    objectName: "PortfoliosPage"
    pageTitle: L10n.portfoliosTitle
    showBack: StackView.index > 0
    onBackRequested: appRouter.pop()

    floatingActionButton: ExtendedFab {
        objectName: "portfoliosAdd"
        text: L10n.portfoliosAdd
        onClicked: page.openPrompt(page.viewModel.create())
    }

    function openPrompt(promptModel) {
        if (!promptModel) return
        promptDialog.createObject(page, { model: promptModel }).open()
    }

    PageBridgeConnections { bridge: page.viewModel ? page.viewModel.bridge : null }

    Component {
        id: promptDialog
        PortfolioPromptDialog {}
    }

    AsyncValueView {
        anchors.fill: parent
        status: !page.viewModel || page.viewModel.loading ? "loading"
                : page.viewModel.errorText.length > 0 ? "error" : "data"
        failureMessage: page.viewModel ? page.viewModel.errorText : ""
        canRetry: true
        onRetryRequested: page.viewModel.retry()
        isEmpty: page.viewModel ? page.viewModel.empty : false
        emptyTitle: L10n.portfoliosEmpty
        emptyMessage: L10n.portfoliosTitle
        emptyIcon: "workspaces"
        content: AppListView {
            objectName: "portfoliosList"
            clip: true
            model: page.viewModel ? page.viewModel.rows : null
            bottomMargin: Math.max(16, page.fabInset) + page.navInset
            delegate: ItemDelegate {
                id: row
                required property int index
                required property string name
                required property string description
                required property bool isDefault
                required property string color
                width: ListView.view.width
                height: description.length > 0 ? 64 : 52
                Accessible.name: name
                onClicked: page.openPrompt(page.viewModel.rename(index))
                background: Rectangle {
                    color: row.down || row.hovered ? Theme.surfaceContainer : "transparent"
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 1
                        color: Theme.outlineVariant
                    }
                }
                contentItem: RowLayout {
                    spacing: 16
                    AppIcon {
                        name: row.isDefault ? "star_outline" : "workspaces_outline"
                        size: 24
                        color: row.color.length > 0 ? row.color : Theme.onSurfaceVariant
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            text: row.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 16
                            color: Theme.onSurface
                        }
                        Label {
                            Layout.fillWidth: true
                            visible: row.description.length > 0
                            text: row.description
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            color: Theme.onSurfaceVariant
                        }
                    }
                    ToolButton {
                        Accessible.name: L10n.commonEdit + " · " + row.name
                        ToolTip.visible: hovered
                        ToolTip.text: L10n.commonEdit
                        contentItem: AppIcon { name: "edit"; size: 22 }
                        onClicked: page.openPrompt(page.viewModel.rename(row.index))
                    }
                    // The default portfolio has no delete; its place stays so the edit buttons line up.
                    Item {
                        implicitWidth: deleteButton.implicitWidth
                        implicitHeight: deleteButton.implicitHeight
                        ToolButton {
                            id: deleteButton
                            anchors.fill: parent
                            visible: !row.isDefault
                            Accessible.name: L10n.commonDelete + " · " + row.name
                            ToolTip.visible: hovered
                            ToolTip.text: L10n.commonDelete
                            contentItem: AppIcon { name: "delete_outline"; size: 22 }
                            onClicked: page.viewModel.remove(row.index)
                        }
                    }
                }
            }
        }
    }
}
