// The holdings page: summary, filters, summary bar, treemap, allocation and
// alternative assets above the grouped holdings (tiles when narrow, a
// table from 900 px). One virtualised list; the cards are its header.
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
import "qrc:/cindral/features/portfolio/presentation/widgets/GainTone.js" as Gain

AppPage {
    id: page

    property var viewModel

    objectName: "PortfolioHomePage"
    pageTitle: L10n.portfolioTitle
    showBack: StackView.index > 0
    onBackRequested: appRouter.pop()
    onWidthChanged: if (viewModel) viewModel.setWidth(width)
    onViewModelChanged: if (viewModel) viewModel.setWidth(width)

    floatingActionButton: ExtendedFab {
        objectName: "portfolioAddTransaction"
        text: L10n.activityFormAdd
        Accessible.name: text
        onClicked: page.viewModel.addTransaction()
    }

    function openEdit(row) {
        const dialogModel = page.viewModel.editHolding(row)
        if (dialogModel) editDialog.createObject(page, { model: dialogModel }).open()
    }

    PageBridgeConnections { bridge: page.viewModel ? page.viewModel.bridge : null }

    Component {
        id: editDialog
        HoldingQuickEditDialog {}
    }

    AsyncValueView {
        anchors.fill: parent
        status: !page.viewModel || page.viewModel.loading ? "loading"
                : page.viewModel.errorText.length > 0 ? "error" : "data"
        failureMessage: page.viewModel ? page.viewModel.errorText : ""
        canRetry: true
        onRetryRequested: page.viewModel.retry()
        content: page.viewModel && page.viewModel.noAccounts ? noAccountsView : listView
    }

    Component {
        id: noAccountsView
        StateMessage {
            objectName: "portfolioNoAccounts"
            icon: "pie_chart"
            title: L10n.portfolioEmptyTitle
            message: L10n.dashboardNoAccountsMessage
            action: AppButton {
                text: L10n.accountsAdd
                Accessible.name: text
                icon.name: "add"
                onClicked: appRouter.push("/settings/accounts")
            }
        }
    }

    Component {
        id: listView
        AppListView {
            id: list
            objectName: "holdingsList"
            readonly property var vm: page.viewModel
            readonly property real side: 16
            clip: true
            model: vm.rows
            bottomMargin: Math.max(16, page.fabInset) + page.navInset
            cacheBuffer: 400
            // Pull to refresh.
            onDragEnded: if (contentY < -64) vm.retry()

            header: ColumnLayout {
                width: list.width
                spacing: 12

                Item { Layout.preferredHeight: 4 }
                ProjectionIssuesBanner {
                    Layout.fillWidth: true
                    Layout.leftMargin: list.side
                    Layout.rightMargin: list.side
                    model: list.vm.status
                }
                PortfolioSelector {
                    Layout.leftMargin: list.side
                    implicitContentWidthPolicy: ComboBox.WidestText
                    selectorModel: list.vm.selector
                }
                PortfolioSummaryCard {
                    Layout.fillWidth: true
                    Layout.leftMargin: list.side
                    Layout.rightMargin: list.side
                    card: list.vm.summaryCard
                }

                // Filter bar.
                AppCard {
                    Layout.fillWidth: true
                    Layout.leftMargin: list.side
                    Layout.rightMargin: list.side
                    implicitHeight: filters.implicitHeight + 2 * padding
                    ColumnLayout {
                        id: filters
                        width: parent.width
                        spacing: 8
                        TextField {
                            placeholderTextColor: Theme.onSurfaceVariant
                            objectName: "holdingsSearch"
                            Layout.fillWidth: true
                            placeholderText: L10n.holdingsSearchHint
                            Accessible.name: L10n.holdingsSearchHint
                            leftPadding: 36
                            text: list.vm.search
                            onTextEdited: list.vm.setSearch(text)
                            AppIcon {
                                name: "search"; size: 20
                                color: Theme.onSurfaceVariant
                                anchors.left: parent.left; anchors.leftMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                        Flow {
                            Layout.fillWidth: true
                            spacing: 8
                            AppComboBox {
                                objectName: "holdingsTypeFilter"
                                implicitContentWidthPolicy: ComboBox.WidestText
                                Accessible.name: L10n.holdingsAllTypes
                                model: list.vm.typeLabels
                                currentIndex: list.vm.typeIndex
                                displayText: currentIndex < 0 ? "" : currentText
                                onActivated: index => list.vm.setTypeIndex(index)
                            }
                            AppComboBox {
                                objectName: "holdingsAccountFilter"
                                implicitContentWidthPolicy: ComboBox.WidestText
                                visible: list.vm.showAccountFilter
                                Accessible.name: L10n.portfolioAllAccounts
                                model: list.vm.accountLabels
                                currentIndex: list.vm.accountIndex
                                displayText: currentIndex < 0 ? "" : currentText
                                onActivated: index => list.vm.setAccountIndex(index)
                            }
                            AppComboBox {
                                objectName: "holdingsGrouping"
                                implicitContentWidthPolicy: ComboBox.WidestText
                                Accessible.name: L10n.holdingsGroupAccount
                                model: list.vm.groupingLabels
                                currentIndex: list.vm.groupingIndex
                                onActivated: index => list.vm.setGroupingIndex(index)
                            }
                            AppComboBox {
                                objectName: "holdingsSort"
                                implicitContentWidthPolicy: ComboBox.WidestText
                                Accessible.name: L10n.portfolioMarketValue
                                model: list.vm.sortLabels
                                currentIndex: list.vm.sortIndex
                                onActivated: index => list.vm.setSortIndex(index)
                            }
                            ToolButton {
                                objectName: "holdingsSortDirection"
                                Accessible.name: L10n.holdingsSortAscending
                                ToolTip.visible: hovered
                                ToolTip.text: L10n.holdingsSortAscending
                                contentItem: AppIcon { name: list.vm.ascending ? "arrow_upward" : "arrow_downward"; size: 20 }
                                onClicked: list.vm.toggleAscending()
                            }
                            Button {
                                objectName: "holdingsOnlyOpen"
                                checkable: true
                                flat: !checked
                                checked: list.vm.onlyOpen
                                text: L10n.holdingsOnlyOpen
                                Accessible.name: text
                                onToggled: list.vm.setOnlyOpen(checked)
                            }
                        }
                    }
                }

                // Summary bar.
                AppCard {
                    Layout.fillWidth: true
                    Layout.leftMargin: list.side
                    Layout.rightMargin: list.side
                    implicitHeight: bar.implicitHeight + 2 * padding
                    Flow {
                        id: bar
                        width: parent.width
                        spacing: 12
                        Repeater {
                            model: list.vm.summaryBar
                            Column {
                                required property var modelData
                                width: 120
                                spacing: 2
                                Label {
                                    width: parent.width
                                    text: modelData.label
                                    font.pixelSize: 12
                                    elide: Text.ElideRight
                                    color: Theme.onSurfaceVariant
                                }
                                Label {
                                    width: parent.width
                                    text: modelData.value
                                    font.bold: true
                                    elide: Text.ElideRight
                                    color: modelData.coloured ? Gain.color(Theme, modelData.tone) : Theme.onSurface
                                }
                            }
                        }
                    }
                }

                // Treemap.
                AppCard {
                    Layout.fillWidth: true
                    Layout.leftMargin: list.side
                    Layout.rightMargin: list.side
                    visible: list.vm.hasTreemap
                    implicitHeight: visible ? treemapColumn.implicitHeight + 2 * padding : 0
                    Column {
                        id: treemapColumn
                        width: parent.width
                        spacing: 8
                        Label { text: L10n.holdingsTreemap; font.bold: true; color: Theme.onSurface }
                        HoldingsTreemap {
                            width: parent.width
                            height: 200
                            revision: list.vm.revision
                            tilesFor: w => list.vm.treemapTiles(w)
                        }
                    }
                }

                // Allocation overview.
                AppCard {
                    Layout.fillWidth: true
                    Layout.leftMargin: list.side
                    Layout.rightMargin: list.side
                    visible: list.vm.hasKernelResult && list.vm.allocationRows.length > 0
                    implicitHeight: visible ? allocation.implicitHeight + 2 * padding : 0
                    ColumnLayout {
                        id: allocation
                        width: parent.width
                        spacing: 6
                        Label { text: L10n.reportsAllocation; font.bold: true; color: Theme.onSurface }
                        Flickable {
                            Layout.fillWidth: true
                            Layout.preferredHeight: segments.implicitHeight
                            contentWidth: segments.implicitWidth
                            clip: true
                            flickableDirection: Flickable.HorizontalFlick
                            Row {
                                id: segments
                                spacing: 6
                                Repeater {
                                    model: list.vm.allocationSegments
                                    // A segment without a check mark: the chosen one is filled.
                                    AbstractButton {
                                        id: segment
                                        required property int index
                                        required property string modelData
                                        readonly property bool chosen: index === list.vm.allocationIndex
                                        implicitWidth: segmentLabel.implicitWidth + 28
                                        implicitHeight: 32
                                        Accessible.name: modelData
                                        Accessible.role: Accessible.RadioButton
                                        Accessible.checked: chosen
                                        onClicked: list.vm.setAllocationIndex(index)
                                        background: Rectangle {
                                            radius: 16
                                            color: segment.chosen ? Theme.secondaryContainer : "transparent"
                                            border.width: 1
                                            border.color: Theme.outlineVariant
                                        }
                                        contentItem: Label {
                                            id: segmentLabel
                                            text: segment.modelData
                                            horizontalAlignment: Text.AlignHCenter
                                            verticalAlignment: Text.AlignVCenter
                                            font.pixelSize: 13
                                            color: segment.chosen ? Theme.onSecondaryContainer : Theme.onSurface
                                        }
                                    }
                                }
                            }
                        }
                        Repeater {
                            model: list.vm.allocationRows
                            ItemDelegate {
                                required property int index
                                required property var modelData
                                Layout.fillWidth: true
                                Accessible.name: modelData.label
                                onClicked: list.vm.openAllocation(index)
                                contentItem: RowLayout {
                                    spacing: 8
                                    Label {
                                        Layout.fillWidth: true
                                        text: modelData.label
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        color: Theme.onSurface
                                    }
                                    Label { text: modelData.weight; color: Theme.onSurfaceVariant }
                                    Label {
                                        Layout.preferredWidth: 110
                                        horizontalAlignment: Text.AlignRight
                                        text: modelData.value
                                        elide: Text.ElideLeft
                                        color: Theme.onSurface
                                    }
                                    AppIcon { name: "chevron_right"; size: 18; color: Theme.onSurfaceVariant }
                                }
                            }
                        }
                    }
                }

                // Alternative assets.
                AppCard {
                    Layout.fillWidth: true
                    Layout.leftMargin: list.side
                    Layout.rightMargin: list.side
                    visible: list.vm.alternativeRows.length > 0
                    implicitHeight: visible ? alternatives.implicitHeight + 2 * padding : 0
                    ColumnLayout {
                        id: alternatives
                        width: parent.width
                        spacing: 4
                        RowLayout {
                            spacing: 8
                            AppIcon { name: "maps_home_work"; size: 20 }
                            Label { text: L10n.assetsAlternative; font.bold: true; color: Theme.onSurface }
                        }
                        Repeater {
                            model: list.vm.alternativeRows
                            ItemDelegate {
                                required property int index
                                required property var modelData
                                Layout.fillWidth: true
                                Accessible.name: modelData.title
                                onClicked: list.vm.openAlternative(index)
                                contentItem: RowLayout {
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        spacing: 0
                                        Label {
                                            Layout.fillWidth: true
                                            text: modelData.title
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            color: Theme.onSurface
                                        }
                                        Label {
                                            Layout.fillWidth: true
                                            text: modelData.subtitle
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            font.pixelSize: 12
                                            color: Theme.onSurfaceVariant
                                        }
                                    }
                                    Label { text: modelData.value; color: Theme.onSurface }
                                }
                            }
                        }
                    }
                }

                StateMessage {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 220
                    visible: !list.vm.hasEntries
                    icon: "filter_alt_off"
                    title: L10n.portfolioEmptyTitle
                    message: L10n.holdingsFilterEmpty
                }
                Item { Layout.preferredHeight: 0 }
            }

            delegate: Item {
                id: row
                required property int index
                required property string kind
                required property string groupKey
                required property var groupValue
                required property var groupGain
                required property var groupTone
                required property bool first
                required property bool last
                required property var tile
                required property var symbol
                required property var name
                required property var quantity
                required property var averageCost
                required property var marketValue
                required property var unrealized
                required property var unrealizedTone
                required property var weight
                required property var editable
                readonly property bool isHeader: kind === "header"
                width: list.width
                implicitHeight: isHeader ? headerRow.implicitHeight + 20
                                : (list.vm.wide ? tableRow.implicitHeight + (first ? 40 : 0)
                                                : tileItem.implicitHeight) + (last ? 8 : 0)

                RowLayout {
                    id: headerRow
                    visible: row.isHeader
                    anchors.left: parent.left; anchors.right: parent.right
                    anchors.leftMargin: list.side + 4; anchors.rightMargin: list.side + 4
                    anchors.bottom: parent.bottom; anchors.bottomMargin: 6
                    Label {
                        Layout.fillWidth: true
                        text: row.groupKey
                        textFormat: Text.PlainText
                        font.bold: true
                        elide: Text.ElideRight
                        color: Theme.onSurface
                    }
                    Label { text: row.isHeader ? row.groupValue : ""; color: Theme.onSurface }
                    Label { text: row.isHeader ? row.groupGain : ""; color: Gain.color(Theme, row.groupTone || 0) }
                }

                // The group's card, drawn piecewise per row.
                Rectangle {
                    visible: !row.isHeader
                    anchors.fill: parent
                    anchors.leftMargin: list.side; anchors.rightMargin: list.side
                    anchors.bottomMargin: row.last ? 8 : 0
                    color: Theme.surface
                    radius: row.first || row.last ? Theme.cardRadius : 0
                    Rectangle {  // square off the inner corners
                        visible: !(row.first && row.last)
                        anchors.left: parent.left; anchors.right: parent.right
                        height: parent.height / 2
                        y: row.first ? parent.height / 2 : 0
                        color: Theme.surface
                    }
                    Rectangle {
                        visible: !row.first
                        width: parent.width - 32; x: 16
                        height: 1
                        color: Theme.outlineVariant
                    }
                }

                HoldingTile {
                    id: tileItem
                    visible: !row.isHeader && !list.vm.wide
                    anchors.left: parent.left; anchors.right: parent.right
                    anchors.leftMargin: list.side; anchors.rightMargin: list.side
                    tile: row.isHeader ? ({}) : row.tile
                    onClicked: list.vm.openRow(row.index)
                    onEditRequested: page.openEdit(row.index)
                }

                Column {
                    visible: !row.isHeader && list.vm.wide
                    anchors.left: parent.left; anchors.right: parent.right
                    anchors.leftMargin: list.side + 16; anchors.rightMargin: list.side + 8
                    RowLayout {
                        id: tableHeader
                        visible: row.first
                        width: parent.width
                        height: visible ? 40 : 0
                        spacing: 8
                        Repeater {
                            model: [
                                { text: L10n.importFieldSymbol, share: 3, right: false },
                                { text: L10n.activityFormQuantity, share: 2, right: false },
                                { text: L10n.portfolioAverageCost, share: 2, right: false },
                                { text: L10n.portfolioMarketValue, share: 2, right: true },
                                { text: L10n.portfolioUnrealized, share: 2, right: true }
                            ]
                            Label {
                                required property var modelData
                                Layout.fillWidth: true
                                Layout.preferredWidth: modelData.share
                                horizontalAlignment: modelData.right ? Text.AlignRight : Text.AlignLeft
                                text: modelData.text
                                font.bold: true
                                font.pixelSize: 12
                                elide: Text.ElideRight
                                color: Theme.onSurfaceVariant
                            }
                        }
                        Label {
                            Layout.preferredWidth: 52
                            horizontalAlignment: Text.AlignRight
                            text: L10n.portfolioWeight
                            font.bold: true
                            font.pixelSize: 12
                            elide: Text.ElideRight
                            color: Theme.onSurfaceVariant
                        }
                        Item { Layout.preferredWidth: 40 }
                    }
                    ItemDelegate {
                        id: tableRow
                        width: parent.width
                        padding: 0
                        verticalPadding: 8
                        Accessible.name: row.isHeader ? "" : row.symbol
                        onClicked: list.vm.openRow(row.index)
                        contentItem: RowLayout {
                            spacing: 8
                            ColumnLayout {
                                Layout.fillWidth: true
                                Layout.preferredWidth: 3
                                spacing: 0
                                Label { Layout.fillWidth: true; text: row.symbol || ""; textFormat: Text.PlainText; font.bold: true; elide: Text.ElideRight; color: Theme.onSurface }
                                Label { Layout.fillWidth: true; text: row.name || ""; textFormat: Text.PlainText; font.pixelSize: 12; elide: Text.ElideRight; color: Theme.onSurfaceVariant }
                            }
                            Label { Layout.fillWidth: true; Layout.preferredWidth: 2; text: row.quantity || ""; elide: Text.ElideRight; color: Theme.onSurface }
                            Label { Layout.fillWidth: true; Layout.preferredWidth: 2; text: row.averageCost || ""; elide: Text.ElideRight; color: Theme.onSurface }
                            Label { Layout.fillWidth: true; Layout.preferredWidth: 2; horizontalAlignment: Text.AlignRight; text: row.marketValue || ""; elide: Text.ElideLeft; color: Theme.onSurface }
                            Label { Layout.fillWidth: true; Layout.preferredWidth: 2; horizontalAlignment: Text.AlignRight; text: row.unrealized || ""; elide: Text.ElideLeft; color: Gain.color(Theme, row.unrealizedTone || 0) }
                            Label { Layout.preferredWidth: 52; horizontalAlignment: Text.AlignRight; text: row.weight || ""; elide: Text.ElideLeft; color: Theme.onSurface }
                            Item {
                                Layout.preferredWidth: 40
                                Layout.preferredHeight: 36
                                ToolButton {
                                    anchors.centerIn: parent
                                    visible: !!row.editable
                                    Accessible.name: L10n.commonEdit + " · " + (row.symbol || "")
                                    ToolTip.visible: hovered
                                    ToolTip.text: L10n.commonEdit
                                    contentItem: AppIcon { name: "edit"; size: 18 }
                                    onClicked: page.openEdit(row.index)
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
