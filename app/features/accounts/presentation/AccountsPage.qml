// The accounts, grouped by platform; the switch between active and all
// accounts; a menu per account; the account form for new accounts.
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

    objectName: "AccountsPage"
    pageTitle: L10n.accountsTitle
    showBack: StackView.index > 0
    onBackRequested: appRouter.pop()

    actions: [
        ToolButton {
            objectName: "accountsShowArchived"
            Accessible.name: L10n.accountsArchived
            ToolTip.visible: hovered
            ToolTip.text: Accessible.name
            contentItem: AppIcon {
                name: page.viewModel && page.viewModel.showArchived ? "visibility_off" : "archive"
                size: 24
            }
            onClicked: page.viewModel.toggleShowArchived()
        }
    ]

    floatingActionButton: ExtendedFab {
        objectName: "accountsAdd"
        text: L10n.accountsAdd
        onClicked: page.openForm(page.viewModel.addAccount())
    }

    function openForm(formModel) {
        if (!formModel) return
        formDialog.createObject(page, { model: formModel }).open()
    }

    PageBridgeConnections { bridge: page.viewModel ? page.viewModel.bridge : null }

    Component {
        id: formDialog
        AccountFormDialog {}
    }

    AsyncValueView {
        anchors.fill: parent
        status: !page.viewModel || page.viewModel.loading ? "loading"
                : page.viewModel.errorText.length > 0 ? "error" : "data"
        failureMessage: page.viewModel ? page.viewModel.errorText : ""
        canRetry: true
        onRetryRequested: page.viewModel.retry()
        isEmpty: page.viewModel ? page.viewModel.empty : false
        emptyTitle: L10n.commonEmptyTitle
        emptyMessage: L10n.accountsEmptyMessage
        emptyIcon: "account_balance_wallet"
        content: AppListView {
            objectName: "accountsList"
            clip: true
            model: page.viewModel ? page.viewModel.rows : null
            topMargin: 16
            bottomMargin: Math.max(16, page.fabInset) + page.navInset
            leftMargin: 16
            rightMargin: 16
            delegate: Loader {
                required property int index
                required property bool isHeader
                required property string headerText
                required property string name
                required property string subtitle
                required property bool archived
                required property string typeIcon
                required property string archiveAction
                width: ListView.view.width - 32
                sourceComponent: isHeader ? headerRow : accountTile
            }
        }
    }

    Component {
        id: headerRow
        Label {
            topPadding: parent && parent.index > 0 ? 12 : 0
            bottomPadding: 8
            text: parent ? parent.headerText : ""
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: Theme.primary
        }
    }

    Component {
        id: accountTile
        Item {
            id: tile
            readonly property var row: parent
            implicitHeight: card.height + 8
            ItemDelegate {
                id: card
                width: parent.width
                height: 72
                Accessible.name: tile.row.name
                onClicked: page.viewModel.openAccount(tile.row.index)
                background: Rectangle {
                    radius: Theme.cardRadius
                    color: card.down || card.hovered ? Theme.surfaceContainer : Theme.surface
                }
                contentItem: RowLayout {
                    spacing: 12
                    Rectangle {
                        width: 40
                        height: 40
                        radius: 20
                        color: Theme.secondaryContainer
                        AppIcon {
                            anchors.centerIn: parent
                            name: tile.row.typeIcon
                            size: 22
                            color: Theme.onSecondaryContainer
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            text: tile.row.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 16
                            color: tile.row.archived ? Theme.onSurfaceVariant : Theme.onSurface
                        }
                        Label {
                            Layout.fillWidth: true
                            text: tile.row.subtitle
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            color: Theme.onSurfaceVariant
                        }
                    }
                    ToolButton {
                        Accessible.name: [L10n.commonEdit, tile.row.archiveAction, L10n.commonDelete].join(" / ") + " · " + tile.row.name
                        contentItem: AppIcon { name: "more_vert"; size: 22 }
                        onClicked: menu.popup(0, height)
                        ActionMenu {
                            id: menu
                            entries: [
                                { text: L10n.commonEdit, action: "edit" },
                                { text: tile.row.archiveAction, action: "toggleArchive" },
                                { text: L10n.commonDelete, action: "delete" }
                            ]
                            onTriggeredAction: action => {
                                if (action === "edit") page.openForm(page.viewModel.editAccount(tile.row.index))
                                else if (action === "toggleArchive") page.viewModel.toggleArchive(tile.row.index)
                                else page.viewModel.remove(tile.row.index)
                            }
                        }
                    }
                }
            }
        }
    }
}
