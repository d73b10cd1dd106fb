// One account: facts, negative-cash warning, performance and limits, and the
// holdings, activities and (advanced) snapshots tabs.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets
import "qrc:/cindral/features/accounts/presentation"
import "qrc:/cindral/features/portfolio/presentation/widgets"

AppPage {
    id: page

    property var viewModel
    // The route's argument (the view model reads the same from the route).
    property string accountId
    readonly property var vm: viewModel

    objectName: "AccountDetailPage"
    pageTitle: vm ? vm.title : ""
    showBack: StackView.index > 0
    onBackRequested: appRouter.pop()
    StackView.onActivated: if (vm) vm.pageActivated()

    function openCashDialog() {
        const model = page.vm.adjustCash()
        if (!model) return
        const component = Qt.createComponent("CashAdjustDialog.qml")
        const dialog = component.createObject(Overlay.overlay, { model: model })
        dialog.open()
    }

    actions: [
        ToolButton {
            objectName: "accountArchiveButton"
            visible: page.vm ? page.vm.found : false
            Accessible.name: page.vm && page.vm.archived ? L10n.accountsUnarchive : L10n.accountsArchive
            ToolTip.visible: hovered
            ToolTip.text: Accessible.name
            contentItem: AppIcon { name: page.vm && page.vm.archived ? "unarchive" : "archive"; size: 22 }
            onClicked: page.vm.toggleArchive()
        },
        ToolButton {
            objectName: "accountCashButton"
            visible: page.vm ? page.vm.found : false
            enabled: page.vm ? page.vm.canAdjustCash : false
            Accessible.name: L10n.accountDetailCashAdjust
            ToolTip.visible: hovered
            ToolTip.text: Accessible.name
            contentItem: AppIcon { name: "account_balance_wallet"; size: 22 }
            onClicked: page.openCashDialog()
        }
    ]

    PageBridgeConnections { bridge: page.vm ? page.vm.bridge : null }

    AsyncValueView {
        anchors.fill: parent
        anchors.bottomMargin: page.navInset
        status: page.vm ? page.vm.status : "loading"
        failureMessage: page.vm ? page.vm.errorText : ""
        canRetry: true
        onRetryRequested: page.vm.retry()
        isEmpty: page.vm ? !page.vm.found : false
        emptyTitle: L10n.commonEmptyTitle
        emptyMessage: " "
        emptyIcon: "account_balance_wallet"
        content: detailBody
    }

    Component {
        id: detailBody
        ColumnLayout {
            spacing: 8

            Flow {
                objectName: "accountChips"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 8
                visible: page.vm.chips.length > 0
                spacing: 8
                Repeater {
                    model: page.vm.chips
                    delegate: Rectangle {
                        height: 26
                        width: chipText.implicitWidth + 20
                        radius: 8
                        color: "transparent"
                        border.width: 1
                        border.color: Theme.outlineVariant
                        Label {
                            id: chipText
                            anchors.centerIn: parent
                            text: modelData
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.onSurfaceVariant
                        }
                    }
                }
            }

            ItemDelegate {
                objectName: "accountCashWarning"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                visible: page.vm.warningVisible
                Accessible.name: L10n.accountDetailNegativeCash
                onClicked: page.vm.openCashAudit()
                background: Rectangle { radius: 12; color: Theme.errorContainer }
                contentItem: RowLayout {
                    spacing: 12
                    AppIcon { name: "warning"; color: Theme.onErrorContainer }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label { Layout.fillWidth: true; text: L10n.accountDetailNegativeCash; color: Theme.onErrorContainer; font.bold: true; wrapMode: Text.Wrap }
                        Label { Layout.fillWidth: true; text: page.vm.warningSubtitle; textFormat: Text.PlainText; color: Theme.onErrorContainer; font.pixelSize: 12 }
                    }
                    AppIcon { name: "chevron_right"; size: 20; color: Theme.onErrorContainer }
                }
            }

            AppCard {
                objectName: "accountPerformanceCard"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                visible: page.vm.metrics.length > 0
                ColumnLayout {
                    width: parent.width
                    spacing: 12
                    Flow {
                        Layout.fillWidth: true
                        spacing: 24
                        Repeater {
                            model: page.vm.metrics
                            delegate: Column {
                                width: 120
                                spacing: 2
                                Label { width: parent.width; text: modelData.label; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.onSurfaceVariant; wrapMode: Text.Wrap }
                                Label { width: parent.width; text: modelData.value; textFormat: Text.PlainText; font.pixelSize: 14; font.weight: Font.DemiBold; color: Theme.onSurface; elide: Text.ElideRight }
                            }
                        }
                    }
                    Label {
                        objectName: "accountPerformanceNote"
                        Layout.fillWidth: true
                        visible: text.length > 0
                        text: page.vm.performanceNote
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: Theme.tertiaryText
                    }
                }
            }

            AppCard {
                objectName: "accountLimitsCard"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                visible: page.vm.limits.length > 0
                ColumnLayout {
                    width: parent.width
                    spacing: 8
                    RowLayout {
                        spacing: 8
                        AppIcon { name: "savings"; size: 20; color: Theme.onSurfaceVariant }
                        Label { text: L10n.limitsTitle; font.bold: true; color: Theme.onSurface }
                    }
                    Repeater {
                        model: page.vm.limits
                        delegate: RowLayout {
                            Layout.fillWidth: true
                            spacing: 12
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 0
                                Label { Layout.fillWidth: true; text: modelData.title; textFormat: Text.PlainText; color: Theme.onSurface; elide: Text.ElideRight }
                                Label { Layout.fillWidth: true; text: modelData.subtitle; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.onSurfaceVariant; wrapMode: Text.Wrap }
                            }
                            ProgressBar {
                                Layout.preferredWidth: 80
                                Layout.preferredHeight: 6
                                from: 0; to: 1
                                value: modelData.progress
                                Accessible.name: modelData.title
                            }
                        }
                    }
                }
            }

            TabBar {
                id: tabs
                objectName: "accountTabs"
                Layout.fillWidth: true
                Repeater {
                    model: page.vm.tabCount
                    delegate: TabButton {
                        readonly property var icons: ["pie_chart", "receipt_long", "inventory_2"]
                        readonly property var names: [L10n.portfolioTitle, L10n.navTransactions, L10n.accountsTrackingHoldings]
                        Accessible.name: names[index]
                        contentItem: AppIcon { name: icons[index]; size: 22; color: tabs.currentIndex === index ? Theme.primary : Theme.onSurfaceVariant }
                    }
                }
            }

            StackLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                currentIndex: tabs.currentIndex

                AsyncValueView {
                    status: page.vm.holdingsStatus
                    failureMessage: page.vm.holdingsError
                    canRetry: true
                    onRetryRequested: page.vm.retryHoldings()
                    isEmpty: page.vm.holdings.length === 0
                    emptyTitle: L10n.accountDetailNoHoldings
                    emptyMessage: L10n.portfolioEmptyMessage
                    emptyIcon: "pie_chart"
                    content: AppListView {
                        objectName: "accountHoldingsList"
                        clip: true
                        model: page.vm.holdings
                        delegate: HoldingTile {
                            width: ListView.view.width
                            tile: modelData
                            onClicked: page.vm.openAsset(modelData.assetId)
                        }
                        footer: ItemDelegate {
                            width: ListView.view.width
                            visible: page.vm.cashRowText.length > 0
                            height: visible ? implicitHeight : 0
                            Accessible.name: L10n.dashboardDataOverviewMetricCash
                            contentItem: RowLayout {
                                spacing: 12
                                AppIcon { name: "account_balance_wallet"; color: Theme.onSurfaceVariant }
                                Label { Layout.fillWidth: true; text: L10n.dashboardDataOverviewMetricCash; color: Theme.onSurface }
                                Label { text: page.vm.cashRowText; textFormat: Text.PlainText; color: Theme.onSurface }
                            }
                        }
                    }
                }

                AsyncValueView {
                    status: page.vm.activitiesStatus
                    failureMessage: page.vm.activitiesError
                    canRetry: true
                    onRetryRequested: page.vm.retryActivities()
                    isEmpty: page.vm.activitiesEmpty
                    emptyTitle: L10n.transactionsEmptyTitle
                    emptyMessage: L10n.transactionsEmptyMessage
                    emptyIcon: "receipt_long"
                    content: AppListView {
                        objectName: "accountActivitiesList"
                        clip: true
                        model: page.vm.activities
                        delegate: ItemDelegate {
                            width: ListView.view.width
                            Accessible.name: model.title + " " + model.amount
                            onClicked: page.vm.openActivity(index)
                            contentItem: RowLayout {
                                spacing: 12
                                AppIcon { name: model.icon; size: 20; color: Theme.onSurfaceVariant }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 0
                                    Label { Layout.fillWidth: true; text: model.title; textFormat: Text.PlainText; color: Theme.onSurface; elide: Text.ElideRight }
                                    Label { Layout.fillWidth: true; text: model.subtitle; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.onSurfaceVariant; elide: Text.ElideRight }
                                }
                                Label { text: model.amount; textFormat: Text.PlainText; color: Theme.onSurface }
                            }
                        }
                    }
                }

                Loader {
                    active: page.vm.advanced
                    sourceComponent: AsyncValueView {
                        status: page.vm.snapshotsStatus
                        failureMessage: page.vm.snapshotsError
                        canRetry: true
                        onRetryRequested: page.vm.retrySnapshots()
                        isEmpty: page.vm.snapshotsEmpty
                        emptyTitle: L10n.accountDetailNoSnapshots
                        emptyMessage: L10n.holdingsSubtitle
                        emptyIcon: "inventory_2"
                        content: AppListView {
                            objectName: "accountSnapshotsList"
                            clip: true
                            model: page.vm.snapshots
                            delegate: Column {
                                id: snapRow
                                property bool expanded: false
                                width: ListView.view.width
                                ItemDelegate {
                                    width: parent.width
                                    Accessible.name: model.title
                                    onClicked: snapRow.expanded = !snapRow.expanded
                                    contentItem: RowLayout {
                                        spacing: 12
                                        AppIcon { name: "inventory_2"; size: 20; color: Theme.onSurfaceVariant }
                                        ColumnLayout {
                                            Layout.fillWidth: true
                                            spacing: 0
                                            Label { text: model.title; textFormat: Text.PlainText; color: Theme.onSurface }
                                            Label { Layout.fillWidth: true; text: model.subtitle; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.onSurfaceVariant; elide: Text.ElideRight }
                                        }
                                        AppIcon { name: snapRow.expanded ? "expand_less" : "expand_more"; size: 20; color: Theme.onSurfaceVariant }
                                    }
                                }
                                Repeater {
                                    model: snapRow.expanded ? entries : []
                                    delegate: RowLayout {
                                        width: snapRow.width - 64
                                        x: 48
                                        height: 32
                                        Label { Layout.fillWidth: true; text: modelData.title; textFormat: Text.PlainText; font.pixelSize: 13; color: Theme.onSurface; elide: Text.ElideRight }
                                        Label { text: modelData.trailing; textFormat: Text.PlainText; font.pixelSize: 13; color: Theme.onSurfaceVariant }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
