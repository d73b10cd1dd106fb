// The fixed portfolio overview ("/legacy/overview"): sync progress, the
// portfolio selector, the summary, the net-worth chart, the accounts, the
// performance figures, the largest asset classes, two shortcuts and the top
// holdings. Pull down to sync quotes and read the summary again.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets
import "qrc:/cindral/features/accounts/presentation"
import "qrc:/cindral/features/portfolio/presentation/widgets"
import "qrc:/cindral/portfolio/presentation/widgets"

AppPage {
    id: page

    property QtObject viewModel: null
    readonly property QtObject vm: viewModel

    function toneColor(tone) {
        return tone === "up" ? Theme.marketUpText : tone === "down" ? Theme.marketDownText : Theme.marketNeutralText
    }

    pageTitle: L10n.navOverview
    showBack: typeof appRouter !== "undefined" && appRouter && appRouter.canPop()
    onBackRequested: appRouter.pop()

    actions: [
        ToolButton {
            Accessible.name: page.vm && page.vm.privacy ? L10n.dashboardPrivacyOn : L10n.dashboardPrivacyOff
            ToolTip.visible: hovered
            ToolTip.text: Accessible.name
            contentItem: AppIcon { name: page.vm && page.vm.privacy ? "visibility_off" : "visibility" }
            onClicked: page.vm.togglePrivacy()
        },
        ToolButton {
            Accessible.name: L10n.dashboardManageAccounts
            ToolTip.visible: hovered
            ToolTip.text: L10n.dashboardManageAccounts
            contentItem: AppIcon { name: "account_balance_wallet" }
            onClicked: appRouter.go("/settings/accounts")
        }
    ]

    floatingActionButton: AppButton {
        highlighted: true
        text: L10n.dashboardQuickAddAction
        iconComponent: Component { AppIcon { name: "add"; size: 18; color: Theme.onPrimary } }
        onClicked: appRouter.push("/transactions/new")
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Shows itself only while a calculation runs or failed.
        ProjectionProgressBanner {
            objectName: "overviewProjectionBanner"
            Layout.fillWidth: true
            model: page.vm && page.vm.status ? page.vm.status : ({ bannerKind: "hidden" })
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            AppBusyIndicator { anchors.centerIn: parent; running: page.vm && page.vm.loading; visible: running }
            ErrorState {
                anchors.centerIn: parent
                visible: page.vm && page.vm.failed
                canRetry: true
                onRetryRequested: page.vm.retry()
            }
            EmptyState {
                anchors.centerIn: parent
                width: Math.min(parent.width - 32, 420)
                visible: page.vm && page.vm.noAccounts
                emptyTitle: L10n.dashboardNoAccountsTitle
                emptyMessage: L10n.dashboardNoAccountsMessage
                AppButton {
                    text: L10n.accountsAdd
                    iconComponent: Component { AppIcon { name: "add"; size: 18 } }
                    onClicked: appRouter.go("/settings/accounts")
                }
            }

            Flickable {
                id: list
                anchors.fill: parent
                visible: page.vm && !page.vm.loading && !page.vm.failed && !page.vm.noAccounts
                contentHeight: content.implicitHeight + 16 + Math.max(16, page.fabInset) + page.navInset
                clip: true
                ScrollBar.vertical: ScrollBar {}
                // Pulling past the top by 72 pixels refreshes.
                onDragEnded: if (contentY < -72 && !page.vm.refreshing) page.vm.refresh()

                AppBusyIndicator {
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: -height
                    running: page.vm && page.vm.refreshing
                    visible: running || list.contentY < -24
                }

                ColumnLayout {
                    id: content
                    x: 16
                    y: 16
                    width: list.width - 32
                    spacing: 0

                    // Quote sync progress.
                    AppCard {
                        Layout.fillWidth: true
                        Layout.bottomMargin: 16
                        visible: page.vm && page.vm.syncBanner.visible
                        implicitHeight: bannerColumn.implicitHeight + 2 * padding
                        ColumnLayout {
                            id: bannerColumn
                            width: parent.width
                            spacing: 8
                            RowLayout {
                                spacing: 8
                                AppBusyIndicator { implicitWidth: 18; implicitHeight: 18; running: parent.visible }
                                Label { text: page.vm ? (page.vm.syncBanner.title || "") : ""; textFormat: Text.PlainText; color: Theme.onSurface }
                            }
                            ProgressBar {
                                Layout.fillWidth: true
                                indeterminate: page.vm && page.vm.syncBanner.value < 0
                                value: page.vm && page.vm.syncBanner.value >= 0 ? page.vm.syncBanner.value : 0
                            }
                            Label {
                                Layout.fillWidth: true
                                text: page.vm ? (page.vm.syncBanner.status || "") : ""
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 12
                                color: Theme.onSurfaceVariant
                            }
                        }
                    }

                    PortfolioSelector {
                        visible: page.vm && page.vm.selector
                        implicitContentWidthPolicy: ComboBox.WidestText
                        selectorModel: page.vm ? page.vm.selector : null
                    }
                    PortfolioSummaryCard {
                        Layout.fillWidth: true
                        Layout.bottomMargin: 16
                        card: page.vm ? page.vm.summaryCard : ({})
                    }

                    // Net worth.
                    AppCard {
                        Layout.fillWidth: true
                        Layout.bottomMargin: 16
                        implicitHeight: worthColumn.implicitHeight + 2 * padding
                        ColumnLayout {
                            id: worthColumn
                            width: parent.width
                            spacing: 8
                            RowLayout {
                                Layout.fillWidth: true
                                Label {
                                    Layout.fillWidth: true
                                    text: L10n.dashboardMonthlyFlowNetWorthLabel
                                    textFormat: Text.PlainText
                                    font.bold: true
                                    color: Theme.onSurface
                                }
                                AppComboBox {
                                    visible: page.vm && page.vm.accountLabels.length > 0
                                    // Wide enough for the longest account name, never cut.
                                    implicitContentWidthPolicy: ComboBox.WidestText
                                    model: page.vm ? page.vm.accountLabels : []
                                    currentIndex: page.vm ? page.vm.accountIndex : 0
                                    Accessible.name: L10n.portfolioAllAccounts
                                    onActivated: (index) => page.vm.selectAccount(index)
                                }
                            }
                            Flow {
                                Layout.fillWidth: true
                                spacing: 6
                                Repeater {
                                    model: page.vm ? page.vm.rangeLabels : []
                                    delegate: AppButton {
                                        required property string modelData
                                        required property int index
                                        text: modelData
                                        highlighted: page.vm.rangeIndex === index
                                        onClicked: page.vm.selectRange(index)
                                    }
                                }
                            }
                            Item {
                                Layout.fillWidth: true
                                visible: page.vm && page.vm.chartState !== "data"
                                implicitHeight: page.vm && page.vm.chartState === "loading" ? 220 : 120
                                AppBusyIndicator { anchors.centerIn: parent; running: parent.visible && page.vm.chartState === "loading" }
                                Label {
                                    anchors.centerIn: parent
                                    visible: page.vm && page.vm.chartState === "error"
                                    text: L10n.commonUnexpectedError
                                    textFormat: Text.PlainText
                                    color: Theme.onSurfaceVariant
                                }
                            }
                            RowLayout {
                                visible: page.vm && page.vm.chartState === "data"
                                spacing: 8
                                Label { text: L10n.dashboardPeriodReturn; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.onSurfaceVariant }
                                Label {
                                    objectName: "overview_period_return"
                                    text: page.vm ? page.vm.periodReturn : ""
                                    textFormat: Text.PlainText
                                    font.weight: Font.DemiBold
                                    color: page.vm && page.vm.periodReturnUp ? Theme.marketUpText : Theme.marketDownText
                                }
                            }
                            NetWorthChart {
                                Layout.fillWidth: true
                                visible: page.vm && page.vm.chartState === "data"
                                implicitHeight: 220
                                chart: page.vm && page.vm.chartState === "data" ? page.vm.chart : ({ placeholder: true })
                            }
                        }
                    }

                    // Accounts.
                    AppCard {
                        Layout.fillWidth: true
                        Layout.bottomMargin: 16
                        visible: page.vm && page.vm.accounts.length > 0
                        implicitHeight: accountsColumn.implicitHeight + 2 * padding
                        ColumnLayout {
                            id: accountsColumn
                            width: parent.width
                            spacing: 6
                            Label { text: L10n.accountsTitle; textFormat: Text.PlainText; font.bold: true; color: Theme.onSurface }
                            Repeater {
                                model: page.vm ? page.vm.accounts : []
                                delegate: RowLayout {
                                    required property var modelData
                                    Layout.fillWidth: true
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        spacing: 0
                                        Label { Layout.fillWidth: true; text: modelData.name; textFormat: Text.PlainText; elide: Text.ElideRight; color: Theme.onSurface }
                                        Label { text: modelData.currency; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.onSurfaceVariant }
                                    }
                                    ColumnLayout {
                                        spacing: 0
                                        Label { Layout.alignment: Qt.AlignRight; text: modelData.value; textFormat: Text.PlainText; color: Theme.onSurface }
                                        Label { Layout.alignment: Qt.AlignRight; text: modelData.gain; textFormat: Text.PlainText; font.pixelSize: 12; color: page.toneColor(modelData.tone) }
                                    }
                                }
                            }
                        }
                    }

                    // Performance.
                    AppCard {
                        Layout.fillWidth: true
                        implicitHeight: perfColumn.implicitHeight + 2 * padding
                        ColumnLayout {
                            id: perfColumn
                            width: parent.width
                            ProgressBar { Layout.fillWidth: true; visible: page.vm && page.vm.performanceState === "loading"; indeterminate: true }
                            Label {
                                visible: page.vm && page.vm.performanceState === "error"
                                text: L10n.commonUnexpectedError
                                textFormat: Text.PlainText
                                color: Theme.onSurfaceVariant
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                visible: page.vm && page.vm.performanceState === "data"
                                Repeater {
                                    model: page.vm ? page.vm.performance : []
                                    delegate: ColumnLayout {
                                        required property var modelData
                                        Layout.fillWidth: true
                                        Layout.preferredWidth: 1
                                        spacing: 2
                                        Label { text: modelData.label; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.onSurfaceVariant }
                                        Label { text: modelData.value; textFormat: Text.PlainText; font.pixelSize: 16; font.weight: Font.DemiBold; color: Theme.onSurface }
                                    }
                                }
                            }
                            Label {
                                objectName: "dashboardPerformanceNote"
                                Layout.fillWidth: true
                                visible: page.vm && page.vm.performanceState === "data" && text.length > 0
                                text: page.vm ? page.vm.performanceNote : ""
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 12
                                color: Theme.tertiaryText
                            }
                        }
                    }

                    // Allocation.
                    AppCard {
                        Layout.fillWidth: true
                        Layout.topMargin: 0
                        visible: page.vm && page.vm.allocation.length > 0
                        implicitHeight: allocColumn.implicitHeight + 2 * padding
                        ColumnLayout {
                            id: allocColumn
                            width: parent.width
                            spacing: 6
                            Label { text: L10n.reportsAllocation; textFormat: Text.PlainText; font.bold: true; color: Theme.onSurface; Layout.bottomMargin: 6 }
                            Repeater {
                                model: page.vm ? page.vm.allocation : []
                                delegate: RowLayout {
                                    required property var modelData
                                    Layout.fillWidth: true
                                    spacing: 12
                                    Label { Layout.fillWidth: true; text: modelData.label; textFormat: Text.PlainText; elide: Text.ElideRight; color: Theme.onSurface }
                                    Label { text: modelData.share; textFormat: Text.PlainText; color: Theme.onSurfaceVariant }
                                    Label { text: modelData.value; textFormat: Text.PlainText; color: Theme.onSurface }
                                }
                            }
                        }
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 12
                        spacing: 8
                        AppButton {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            text: L10n.dashboardQuickAddAction
                            iconComponent: Component { AppIcon { name: "add"; size: 18 } }
                            onClicked: appRouter.push("/transactions/new")
                        }
                        AppButton {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            flat: true
                            text: L10n.dashboardManageAccounts
                            iconComponent: Component { AppIcon { name: "account_balance_wallet"; size: 18 } }
                            onClicked: appRouter.go("/settings/accounts")
                        }
                    }

                    // Top holdings.
                    AppCard {
                        Layout.fillWidth: true
                        Layout.topMargin: 16
                        visible: page.vm && page.vm.topHoldings.length > 0
                        padding: 0
                        implicitHeight: holdingsColumn.implicitHeight
                        ColumnLayout {
                            id: holdingsColumn
                            width: parent.width
                            spacing: 0
                            RowLayout {
                                Layout.fillWidth: true
                                Layout.margins: 12
                                Label { Layout.fillWidth: true; text: L10n.dashboardTopHoldings; textFormat: Text.PlainText; font.bold: true; color: Theme.onSurface }
                                AppButton { objectName: "overviewHoldingsAll"; flat: true; text: L10n.commonAll; onClicked: appRouter.go("/portfolio") }
                            }
                            Repeater {
                                model: page.vm ? page.vm.topHoldings : []
                                delegate: ColumnLayout {
                                    required property var modelData
                                    required property int index
                                    Layout.fillWidth: true
                                    spacing: 0
                                    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.outlineVariant }
                                    HoldingTile {
                                        Layout.fillWidth: true
                                        tile: modelData
                                        onClicked: appRouter.push(page.vm.holdingLocation(index))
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
