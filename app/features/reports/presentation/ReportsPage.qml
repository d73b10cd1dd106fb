// The reports hub: summary, analytics and allocation lines, taxonomy
// sections, range selector with the performance and benchmark cards,
// charges and the holdings allocation. Binds the hub's view model only.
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
    readonly property var vm: viewModel

    objectName: "ReportsPage"
    pageTitle: L10n.navReports
    showBack: StackView.index > 0
    onBackRequested: appRouter.pop()

    actions: [
        ToolButton {
            objectName: "reportsProfileButton"
            Accessible.name: L10n.reportsProfile
            ToolTip.visible: hovered
            ToolTip.text: L10n.reportsProfile
            contentItem: AppIcon { name: "tune"; size: 22 }
            onClicked: profileMenu.open()
            AppMenu {
                id: profileMenu
                y: parent.height
                Repeater {
                    model: page.vm ? page.vm.profileLabels : []
                    MenuItem {
                        required property string modelData
                        required property int index
                        text: modelData
                        checkable: true
                        checked: page.vm.profileIndex === index
                        Accessible.name: modelData
                        onTriggered: page.vm.setProfileIndex(index)
                    }
                }
            }
        }
    ]

    PageBridgeConnections { bridge: page.vm ? page.vm.bridge : null }

    AppDateRangePicker {
        id: rangePicker
        title: L10n.reportsCustomRange
        onPicked: (start, end) => page.vm.setCustomRange(start, end)
    }

    AsyncValueView {
        anchors.fill: parent
        status: !page.vm || page.vm.loading ? "loading" : page.vm.errorText.length > 0 ? "error" : "data"
        failureMessage: page.vm ? page.vm.errorText : ""
        canRetry: true
        onRetryRequested: page.vm.retry()
        content: page.vm && page.vm.empty ? emptyView : hubView
    }

    Component {
        id: emptyView
        StateMessage {
            objectName: "reportsEmpty"
            icon: "insights"
            title: L10n.reportsNoData
            message: L10n.reportsNoDataMessage
        }
    }

    // The holdings are the list's rows (thousands at scale): only those on
    // screen exist. As repeated lines of one column they made the page take
    // about 2 s to show at 200k and held their items throughout
    // (bench/window BM_WindowPages/200k, CINDRAL_BENCH_WALK=/reports).
    Component {
        id: hubView
        AppListView {
            id: scroller
            objectName: "reportsHub"
            clip: true
            readonly property var vm: page.vm
            readonly property real side: 16
            model: vm.holdingLines
            cacheBuffer: 400
            bottomMargin: 24 + page.navInset

            header: ColumnLayout {
                width: scroller.width
                spacing: 12
                Item { Layout.preferredHeight: 4 }
                PortfolioSelector {
                    Layout.leftMargin: 16
                    implicitContentWidthPolicy: ComboBox.WidestText
                    selectorModel: scroller.vm.selector
                }
                PortfolioSummaryCard {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    card: scroller.vm.summaryCard
                }

                // Analytics.
                ReportCard {
                    objectName: "reportsAnalytics"
                    visible: scroller.vm.hasKernelResult
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    heading: L10n.reportsNetWorth
                    ReportMetrics { Layout.fillWidth: true; metrics: scroller.vm.analyticsMetrics }
                    Flow {
                        id: linkRow
                        objectName: "reportsLinks"
                        Layout.alignment: Qt.AlignRight
                        Layout.preferredWidth: Math.min(linkRow.naturalWidth, parent.width)
                        readonly property real naturalWidth: {
                            let w = 0
                            for (let i = 0; i < linkRepeater.count; ++i) {
                                const it = linkRepeater.itemAt(i)
                                if (it) w += it.implicitWidth + spacing
                            }
                            return w
                        }
                        spacing: 4
                        Repeater {
                            id: linkRepeater
                            model: scroller.vm.links
                            ReportLinkButton {
                                required property var modelData
                                objectName: "reportLink" + modelData.route
                                text: modelData.label
                                onClicked: scroller.vm.open(modelData.route)
                            }
                        }
                    }
                    Repeater {
                        model: scroller.vm.allocationSections
                        ColumnLayout {
                            required property var modelData
                            Layout.fillWidth: true
                            spacing: 0
                            Label {
                                text: modelData.heading
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                font.weight: 600
                                color: Theme.onSurfaceVariant
                                Layout.topMargin: 6
                            }
                            Repeater {
                                model: modelData.lines
                                ReportLine {
                                    required property var modelData
                                    Layout.fillWidth: true
                                    title: modelData.label
                                    subtitle: modelData.weight
                                    value: modelData.value
                                    chevron: true
                                    onClicked: scroller.vm.open(modelData.route)
                                }
                            }
                        }
                    }
                }

                ReportCard {
                    objectName: "reportsTaxonomy"
                    visible: scroller.vm.hasKernelResult && scroller.vm.taxonomySections.length > 0
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    heading: L10n.taxonomySection
                    Repeater {
                        model: scroller.vm.taxonomySections
                        ColumnLayout {
                            required property var modelData
                            Layout.fillWidth: true
                            spacing: 0
                            Label {
                                text: modelData.heading
                                textFormat: Text.PlainText
                                font.weight: 600
                                color: Theme.onSurface
                                Layout.topMargin: 6
                            }
                            Repeater {
                                model: modelData.lines
                                ReportLine {
                                    required property var modelData
                                    Layout.fillWidth: true
                                    title: modelData.label
                                    subtitle: modelData.weight
                                    value: modelData.value
                                    chevron: true
                                    onClicked: scroller.vm.open(modelData.route)
                                }
                            }
                        }
                    }
                }

                // Range selector.
                Flow {
                    objectName: "reportsRange"
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    spacing: 8
                    Repeater {
                        model: scroller.vm.rangeLabels
                        ReportChip {
                            required property string modelData
                            required property int index
                            text: modelData
                            selected: scroller.vm.rangeIndex === index
                            onClicked: scroller.vm.setRangeIndex(index)
                        }
                    }
                    ToolButton {
                        objectName: "reportsCustomRange"
                        height: 32
                        Accessible.name: L10n.reportsCustomRange
                        ToolTip.visible: hovered
                        ToolTip.text: L10n.reportsCustomRange
                        contentItem: AppIcon { name: "date_range"; size: 20 }
                        onClicked: {
                            rangePicker.minimumDate = scroller.vm.pickerMinimum
                            rangePicker.maximumDate = scroller.vm.pickerMaximum
                            rangePicker.startDate = scroller.vm.pickerStart
                            rangePicker.endDate = scroller.vm.pickerMaximum
                            rangePicker.open()
                        }
                    }
                    AppButton {
                        visible: scroller.vm.hasCustomRange
                        flat: true
                        height: 32
                        text: L10n.reportsClearRange
                        Accessible.name: text
                        onClicked: scroller.vm.clearCustomRange()
                    }
                    AppComboBox {
                        objectName: "reportsAccount"
                        visible: scroller.vm.showAccountSelector
                        flat: true
                        implicitContentWidthPolicy: ComboBox.WidestText
                        Accessible.name: L10n.portfolioAllAccounts
                        model: scroller.vm.accountLabels
                        currentIndex: scroller.vm.accountIndex
                        displayText: currentIndex < 0 ? "" : currentText
                        onActivated: index => scroller.vm.setAccountIndex(index)
                    }
                }

                // Performance and benchmark.
                Item {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    implicitHeight: scroller.vm.metricsLoading || scroller.vm.metricsError.length > 0
                                    ? 160 : metricsColumn.implicitHeight
                    AsyncValueView {
                        anchors.fill: parent
                        visible: scroller.vm.metricsLoading || scroller.vm.metricsError.length > 0
                        status: scroller.vm.metricsLoading ? "loading" : "error"
                        failureMessage: scroller.vm.metricsError
                        canRetry: true
                        onRetryRequested: scroller.vm.retryMetrics()
                    }
                    ColumnLayout {
                        id: metricsColumn
                        width: parent.width
                        visible: !scroller.vm.metricsLoading && scroller.vm.metricsError.length === 0
                        spacing: 12
                        ReportCard {
                            objectName: "reportsPerformanceCard"
                            Layout.fillWidth: true
                            heading: L10n.reportsPerformance
                            ReportMetrics { Layout.fillWidth: true; metrics: scroller.vm.performanceMetrics }
                            Label {
                                Layout.fillWidth: true
                                visible: scroller.vm.qualityText.length > 0
                                text: scroller.vm.qualityText
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 12
                                color: scroller.vm.qualityIsError ? Theme.errorText : Theme.tertiaryText
                            }
                            Label {
                                Layout.fillWidth: true
                                visible: scroller.vm.missingQuotes
                                text: L10n.reportsMissingQuotes
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 12
                                color: Theme.tertiaryText
                            }
                        }
                        ReportCard {
                            objectName: "reportsBenchmarkCard"
                            Layout.fillWidth: true
                            heading: L10n.reportsBenchmark
                            Label {
                                text: L10n.reportsBenchmarkAdd
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: Theme.onSurfaceVariant
                            }
                            AppComboBox {
                                objectName: "reportsBenchmarkChoice"
                                Layout.fillWidth: true
                                Accessible.name: L10n.reportsBenchmarkAdd
                                model: scroller.vm.benchmarkLabels
                                currentIndex: scroller.vm.benchmarkIndex
                                onActivated: index => scroller.vm.setBenchmarkIndex(index)
                            }
                            Label {
                                Layout.fillWidth: true
                                visible: !scroller.vm.hasComparison
                                text: L10n.reportsBenchmarkNoData
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 12
                                color: Theme.onSurfaceVariant
                            }
                            ReportMetrics {
                                Layout.fillWidth: true
                                visible: scroller.vm.hasComparison
                                metrics: scroller.vm.benchmarkMetrics
                            }
                            BenchmarkChart {
                                Layout.fillWidth: true
                                Layout.preferredHeight: 220
                                visible: scroller.vm.hasComparison
                                chart: scroller.vm.benchmarkChart
                            }
                            Label {
                                objectName: "reportsBenchmarkIncomplete"
                                Layout.fillWidth: true
                                visible: scroller.vm.hasComparison && text !== ""
                                text: scroller.vm.benchmarkChart.incompleteNote || ""
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 12
                                color: Theme.onSurfaceVariant
                            }
                        }
                    }
                }

                // Charges.
                ReportCard {
                    objectName: "reportsCharges"
                    visible: scroller.vm.showCharges
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            Layout.fillWidth: true
                            text: L10n.reportsCharges
                            textFormat: Text.PlainText
                            font.pixelSize: 16
                            font.weight: 600
                            color: Theme.onSurface
                        }
                        ToolButton {
                            objectName: "reportsChargeExport"
                            Accessible.name: L10n.reportsChargeExport
                            ToolTip.visible: hovered
                            ToolTip.text: L10n.reportsChargeExport
                            contentItem: AppIcon { name: "copy_all"; size: 20 }
                            onClicked: scroller.vm.copyCharges()
                        }
                    }
                    ReportMetrics { Layout.fillWidth: true; metrics: scroller.vm.chargeMetrics }
                    Repeater {
                        model: scroller.vm.chargeLines
                        ReportLine {
                            required property var modelData
                            Layout.fillWidth: true
                            title: modelData.label
                            value: modelData.value
                        }
                    }
                }

                // Holdings allocation: its heading and donut; the lines follow as rows.
                Item {
                    Layout.fillWidth: true
                    Layout.leftMargin: scroller.side
                    Layout.rightMargin: scroller.side
                    implicitHeight: allocationTop.implicitHeight
                    Rectangle {  // squares off the corners the rows continue
                        visible: scroller.count > 0
                        anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
                        height: Theme.cardRadius
                        color: Theme.surface
                    }
                    ReportCard {
                        id: allocationTop
                        objectName: "reportsHoldingsAllocation"
                        width: parent.width
                        heading: L10n.reportsAllocation
                        RowLayout {
                            Layout.fillWidth: true
                            Layout.preferredHeight: 180
                            spacing: 16
                            DonutChart {
                                Layout.preferredWidth: 180
                                Layout.preferredHeight: 180
                                slices: scroller.vm.donutSlices
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 4
                                Repeater {
                                    model: scroller.vm.donutSlices
                                    RowLayout {
                                        required property var modelData
                                        Layout.fillWidth: true
                                        spacing: 6
                                        Rectangle {
                                            width: 10; height: 10; radius: 5
                                            color: Theme.chartPalette[modelData.colorIndex % Theme.chartPalette.length]
                                        }
                                        Label {
                                            Layout.fillWidth: true
                                            text: modelData.symbol
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            font.pixelSize: 12
                                            color: Theme.onSurface
                                        }
                                        Label {
                                            text: modelData.weight
                                            textFormat: Text.PlainText
                                            font.pixelSize: 12
                                            color: Theme.onSurfaceVariant
                                        }
                                    }
                                }
                            }
                        }
                        Rectangle { Layout.fillWidth: true; height: 1; color: Theme.outlineVariant }
                    }
                }
            }

            // One holding: the card's middle, drawn per row.
            delegate: Rectangle {
                id: holdingRow
                required property var modelData
                x: scroller.side
                width: scroller.width - 2 * scroller.side
                implicitHeight: holdingLine.implicitHeight + 8
                color: Theme.surface
                ColumnLayout {
                    id: holdingLine
                    x: 16
                    width: parent.width - 32
                    spacing: 4
                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            Layout.fillWidth: true
                            text: holdingRow.modelData.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Theme.onSurface
                        }
                        Label {
                            text: holdingRow.modelData.weight
                            textFormat: Text.PlainText
                            font.weight: 600
                            color: Theme.onSurface
                        }
                        Label {
                            text: holdingRow.modelData.value
                            textFormat: Text.PlainText
                            color: Theme.onSurfaceVariant
                        }
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        height: 6
                        radius: 3
                        color: Theme.surfaceContainerHighest
                        Rectangle {
                            width: parent.width * holdingRow.modelData.bar
                            height: parent.height
                            radius: 3
                            color: Theme.primary
                        }
                    }
                }
            }

            // The card's rounded foot below the last row.
            footer: Item {
                width: scroller.width
                implicitHeight: Theme.cardRadius
                Rectangle {
                    x: scroller.side
                    width: parent.width - 2 * scroller.side
                    height: parent.height
                    radius: Theme.cardRadius
                    color: Theme.surface
                    Rectangle {  // squares off the top corners
                        visible: scroller.count > 0
                        anchors.left: parent.left; anchors.right: parent.right
                        height: parent.height / 2
                        color: Theme.surface
                    }
                }
            }
        }
    }
}
