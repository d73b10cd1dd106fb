// Quote days on which two sources disagree: keep one source, rerun the
// reconciliation, or look at the repairs made so far.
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

    objectName: "FxConflictsPage"
    pageTitle: L10n.fxConflictsTitle
    showBack: StackView.index > 0
    onBackRequested: appRouter.pop()

    actions: [
        ToolButton {
            objectName: "fxHistoryButton"
            Accessible.name: L10n.fxConflictHistory
            ToolTip.visible: hovered
            ToolTip.text: Accessible.name
            contentItem: AppIcon { name: "history"; size: 22 }
            onClicked: page.viewModel.openHistory()
        },
        ToolButton {
            objectName: "fxReconcileButton"
            Accessible.name: L10n.fxReconcile
            ToolTip.visible: hovered
            ToolTip.text: Accessible.name
            contentItem: AppIcon { name: "sync"; size: 22 }
            onClicked: page.viewModel.reconcile()
        }
    ]

    Connections {
        target: page.viewModel ? page.viewModel : null
        ignoreUnknownSignals: true
        function onSnackbarRequested(message, isError) { AppSnackbar.show(message, isError) }
        function onHistoryReady(repairs) {
            historyDialog.repairs = repairs
            historyDialog.open()
        }
    }

    AsyncValueView {
        anchors.fill: parent
        anchors.bottomMargin: page.navInset
        status: page.viewModel ? page.viewModel.status : "loading"
        failureMessage: page.viewModel ? page.viewModel.errorText : ""
        canRetry: true
        onRetryRequested: page.viewModel.retry()
        isEmpty: page.viewModel ? page.viewModel.empty : false
        emptyTitle: L10n.fxConflictsEmpty
        emptyMessage: L10n.fxConflictsSubtitle
        emptyIcon: "currency_exchange"
        content: Component {
            AppListView {
                clip: true
                spacing: 8
                topMargin: 12
                leftMargin: 12
                rightMargin: 12
                model: page.viewModel ? page.viewModel.conflicts : null
                delegate: AppListRowCard {
                    width: ListView.view.width - 24
                    implicitHeight: tile.implicitHeight + 16
                    RowLayout {
                        id: tile
                        width: parent.width
                        y: 8
                        spacing: 12
                        AppIcon { Layout.leftMargin: 16; name: "warning"; color: Theme.error }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label { color: Theme.onSurface; text: model.title; textFormat: Text.PlainText }
                            Label {
                                Layout.fillWidth: true
                                text: model.subtitle
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 12
                                color: Theme.onSurfaceVariant
                            }
                        }
                        AppButton { text: model.keepA; Accessible.name: text; flat: true; onClicked: page.viewModel.keep(index, 0) }
                        AppButton {
                            Layout.rightMargin: 8
                            text: model.keepB
                            Accessible.name: text
                            flat: true
                            onClicked: page.viewModel.keep(index, 1)
                        }
                    }
                }
            }
        }
    }

    AppDialog {
        id: historyDialog
        property var repairs: []
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(520, parent ? parent.width - 32 : 520)
        modal: true
        title: L10n.fxConflictHistory
        contentItem: Item {
            implicitHeight: historyDialog.repairs.length === 0 ? 48 : Math.min(historyList.contentHeight, 400)
            Label {
                color: Theme.onSurface
                anchors.centerIn: parent
                visible: historyDialog.repairs.length === 0
                text: L10n.fxConflictHistoryEmpty
                textFormat: Text.PlainText
            }
            AppListView {
                id: historyList
                anchors.fill: parent
                clip: true
                model: historyDialog.repairs
                delegate: ColumnLayout {
                    width: ListView.view.width
                    spacing: 2
                    Label { color: Theme.onSurface; Layout.fillWidth: true; text: modelData.title; textFormat: Text.PlainText; elide: Text.ElideRight; topPadding: 6 }
                    Label { Layout.fillWidth: true; text: modelData.subtitle; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.onSurfaceVariant; wrapMode: Text.Wrap }
                    Rectangle { Layout.fillWidth: true; height: 1; color: Theme.outlineVariant }
                }
            }
        }
        footer: DialogFooter {
            showCancel: false
            saveFlat: true
            saveText: L10n.commonDone
            onSaveClicked: historyDialog.accept()
        }
    }
}
