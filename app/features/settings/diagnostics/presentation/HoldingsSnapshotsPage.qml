// Every live holdings snapshot by account and day: open one, delete one,
// add an entry, import positions and balances from a CSV file.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets
import "qrc:/cindral/features/accounts/presentation"

AppPage {
    id: page

    // A HoldingsSnapshotsViewModel.
    property var viewModel

    objectName: "HoldingsSnapshotsPage"
    pageTitle: L10n.accountsTrackingHoldings
    showBack: StackView.index > 0
    onBackRequested: appRouter.pop()

    actions: [
        ToolButton {
            objectName: "holdingsImportButton"
            contentItem: AppIcon { name: "upload_file" }
            ToolTip.visible: hovered
            ToolTip.text: L10n.holdingsImport
            Accessible.name: L10n.holdingsImport
            onClicked: page.viewModel.importCsv()
        }
    ]

    floatingActionButton: ExtendedFab {
        objectName: "holdingsAdd"
        text: L10n.holdingsAdd
        Accessible.name: text
        onClicked: page.openEntry(page.viewModel.addEntry())
    }

    function openEntry(entryModel) {
        if (!entryModel) return
        entryDialog.createObject(page, { model: entryModel }).open()
    }
    function openSnapshot(row) {
        const detail = page.viewModel.openSnapshot(row)
        if (detail) detailDialog.createObject(page, { model: detail }).open()
    }
    function askDelete(row) {
        deleteDialog.createObject(page, { row: row }).open()
    }

    Connections {
        target: page.viewModel ? page.viewModel : null
        ignoreUnknownSignals: true
        function onSnackbarRequested(message, isError) { AppSnackbar.show(message, isError) }
    }

    Component {
        id: entryDialog
        HoldingEntryDialog {}
    }
    Component {
        id: detailDialog
        SnapshotDetailDialog {}
    }
    Component {
        id: deleteDialog
        ConfirmDialog {
            property int row: -1
            parent: Overlay.overlay
            title: L10n.holdingsDeleteSnapshot
            message: L10n.holdingsDeleteSnapshotMessage
            confirmLabel: L10n.commonDelete
            destructive: true
            done: (yes) => { if (yes) page.viewModel.deleteSnapshot(row) }
            onClosed: destroy()
        }
    }

    AsyncValueView {
        anchors.fill: parent
        status: page.viewModel ? page.viewModel.status : "loading"
        failureMessage: page.viewModel ? page.viewModel.errorText : ""
        canRetry: true
        onRetryRequested: page.viewModel.retry()
        isEmpty: page.viewModel ? page.viewModel.empty : false
        emptyTitle: L10n.holdingsEmpty
        emptyMessage: L10n.holdingsSubtitle
        emptyIcon: "inventory"
        content: Component {
            AppListView {
                objectName: "holdingsList"
                clip: true
                spacing: 6
                topMargin: 12
                leftMargin: 12
                rightMargin: 12
                bottomMargin: Math.max(16, page.fabInset) + page.navInset
                model: page.viewModel ? page.viewModel.snapshots : null
                delegate: AppListRowCard {
                    id: card
                    required property int index
                    required property string title
                    required property string subtitle
                    width: ListView.view.width - 24
                    implicitHeight: tile.implicitHeight
                    ItemDelegate {
                        id: tile
                        width: parent.width
                        Accessible.name: card.title + ", " + card.subtitle
                        onClicked: page.openSnapshot(card.index)
                        contentItem: RowLayout {
                            spacing: 16
                            AppIcon { name: "inventory"; color: Theme.onSurfaceVariant }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Label {
                                    Layout.fillWidth: true
                                    text: card.title
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    color: Theme.onSurface
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: card.subtitle
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: 12
                                    color: Theme.onSurfaceVariant
                                }
                            }
                            ToolButton {
                                id: menuButton
                                Accessible.name: L10n.commonEdit + " / " + L10n.commonDelete
                                contentItem: AppIcon { name: "more_vert"; size: 20; color: Theme.onSurfaceVariant }
                                onClicked: rowMenu.open()
                                AppMenu {
                                    id: rowMenu
                                    y: menuButton.height
                                    MenuItem { text: L10n.commonEdit; onTriggered: page.openSnapshot(card.index) }
                                    MenuItem { text: L10n.commonDelete; onTriggered: page.askDelete(card.index) }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
