// Where an account's cash went below zero: every interval, or one
// account's latest interval with its likely causes and running ledger.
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
    // The route's argument (the view model reads the same from the route).
    property string accountId

    objectName: "CashAuditPage"
    pageTitle: L10n.cashAuditTitle
    showBack: StackView.index > 0
    onBackRequested: appRouter.pop()

    actions: [
        ToolButton {
            objectName: "cashAuditRefresh"
            Accessible.name: L10n.healthRefresh
            ToolTip.visible: hovered
            ToolTip.text: Accessible.name
            contentItem: AppIcon { name: "refresh"; size: 22 }
            onClicked: page.viewModel.refresh()
        }
    ]

    Connections {
        target: page.viewModel ? page.viewModel : null
        ignoreUnknownSignals: true
        function onSnackbarRequested(message, isError) { AppSnackbar.show(message, isError) }
        function onRouteRequested(path) { appRouter.push(path) }
    }

    AsyncValueView {
        anchors.fill: parent
        anchors.bottomMargin: page.navInset
        status: page.viewModel ? page.viewModel.status : "loading"
        failureMessage: page.viewModel ? page.viewModel.errorText : ""
        canRetry: true
        onRetryRequested: page.viewModel.refresh()
        isEmpty: page.viewModel ? page.viewModel.empty : false
        emptyTitle: L10n.cashAuditClean
        emptyMessage: L10n.cashAuditCleanMessage
        emptyIcon: "verified"
        content: page.viewModel && page.viewModel.ledgerMode ? ledgerView : intervalList
    }

    Component {
        id: intervalList
        AppListView {
            clip: true
            spacing: 8
            topMargin: 12
            leftMargin: 12
            rightMargin: 12
            model: page.viewModel ? page.viewModel.intervals : []
            delegate: AppListRowCard {
                width: ListView.view.width - 24
                implicitHeight: tile.implicitHeight
                ItemDelegate {
                    id: tile
                    width: parent.width
                    Accessible.name: modelData.title
                    onClicked: page.viewModel.openInterval(index)
                    contentItem: RowLayout {
                        spacing: 16
                        AppIcon { name: "trending_down"; color: Theme.error }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label { color: Theme.onSurface; Layout.fillWidth: true; text: modelData.title; textFormat: Text.PlainText; elide: Text.ElideRight }
                            Label {
                                Layout.fillWidth: true
                                text: modelData.subtitle
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 12
                                color: Theme.onSurfaceVariant
                            }
                        }
                        AppIcon { name: "chevron_right"; size: 20; color: Theme.onSurfaceVariant }
                    }
                }
            }
        }
    }

    Component {
        id: ledgerView
        AppListView {
            clip: true
            topMargin: 12
            leftMargin: 12
            rightMargin: 12
            model: page.viewModel ? page.viewModel.ledger : null
            header: ColumnLayout {
                width: ListView.view.width - 24
                spacing: 8
                AppCard {
                    Layout.fillWidth: true
                    ColumnLayout {
                        width: parent.width
                        spacing: 6
                        Label { color: Theme.onSurface; text: page.viewModel.accountName; textFormat: Text.PlainText; font.pixelSize: 18; font.bold: true }
                        Label { text: page.viewModel.firstNegativeLine; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.onSurfaceVariant }
                        Label { text: page.viewModel.lowestLine; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.onSurfaceVariant }
                        Flow {
                            Layout.fillWidth: true
                            spacing: 8
                            AppButton {
                                objectName: "cashAuditDepositButton"
                                text: L10n.cashAuditDeposit
                                Accessible.name: text
                                icon.source: ""
                                highlighted: true
                                onClicked: {
                                    depositField.text = page.viewModel.proposedDeposit()
                                    depositDialog.open()
                                }
                            }
                            AppButton {
                                objectName: "cashAuditIgnoreButton"
                                text: L10n.cashAuditIgnore
                                Accessible.name: text
                                flat: true
                                onClicked: page.askIgnore()
                            }
                        }
                    }
                }
                Label {
                    color: Theme.onSurface
                    visible: page.viewModel.suspects.length > 0
                    text: L10n.cashAuditSuspects
                    textFormat: Text.PlainText
                    font.bold: true
                    topPadding: 8
                }
                Repeater {
                    model: page.viewModel.suspects
                    delegate: ItemDelegate {
                        Layout.fillWidth: true
                        Accessible.name: modelData.title
                        onClicked: page.viewModel.editActivity(modelData.activityId)
                        contentItem: RowLayout {
                            spacing: 12
                            AppIcon { name: modelData.icon; size: 20; color: Theme.onSurfaceVariant }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 0
                                Label { color: Theme.onSurface; Layout.fillWidth: true; text: modelData.title; textFormat: Text.PlainText; elide: Text.ElideRight }
                                Label { text: modelData.subtitle; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.onSurfaceVariant }
                            }
                            AppIcon { name: "edit"; size: 18; color: Theme.onSurfaceVariant }
                        }
                    }
                }
                Label {
                    color: Theme.onSurface
                    text: L10n.cashAuditLedger
                    textFormat: Text.PlainText
                    font.bold: true
                    topPadding: 8
                }
            }
            delegate: ItemDelegate {
                width: ListView.view.width - 24
                Accessible.name: model.title
                onClicked: page.viewModel.editActivity(model.activityId)
                background: Rectangle {
                    color: model.flagged ? Theme.errorContainer : "transparent"
                    opacity: model.flagged ? 0.4 : 1
                }
                contentItem: RowLayout {
                    spacing: 12
                    AppIcon { name: model.icon; size: 20; color: model.flagged ? Theme.error : Theme.onSurfaceVariant }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Label { color: Theme.onSurface; Layout.fillWidth: true; text: model.title; textFormat: Text.PlainText; elide: Text.ElideRight }
                        Label { text: model.subtitle; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.onSurfaceVariant }
                    }
                    Label {
                        text: model.balance
                        textFormat: Text.PlainText
                        color: model.negative ? Theme.errorText : Theme.onSurface
                    }
                }
            }
        }
    }

    AppDialog {
        id: depositDialog
        objectName: "cashAuditDepositDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(400, parent ? parent.width - 48 : 400)
        modal: true
        title: L10n.cashAuditDeposit
        onOpened: depositField.forceActiveFocus()
        contentItem: AppTextField {
            id: depositField
            objectName: "cashAuditDepositAmount"
            label: L10n.activityFormAmount
            Accessible.name: label
            inputMethodHints: Qt.ImhFormattedNumbersOnly
        }
        footer: DialogFooter {
            onCancelClicked: depositDialog.reject()
            onSaveClicked: depositDialog.accept()
        }
        onAccepted: page.viewModel.addDeposit(depositField.text)
    }

    Component {
        id: ignoreDialog
        ConfirmDialog {
            title: L10n.cashAuditIgnore
            message: L10n.cashAuditIgnoreMessage
            confirmLabel: L10n.commonConfirm
            onClosed: destroy()
        }
    }

    function askIgnore() {
        const d = ignoreDialog.createObject(page, { done: (ok) => { if (ok) page.viewModel.ignoreInterval() } })
        d.open()
    }
}
