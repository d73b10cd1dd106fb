// Realised gains: year and account filters, the summary, the grouping, the
// group lines and every disposal in a virtualised list; the download
// action saves the CSV file.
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

    property var viewModel
    readonly property var vm: viewModel

    objectName: "RealizedGainsPage"
    pageTitle: L10n.realizedGainsTitle
    showBack: StackView.index > 0
    onBackRequested: appRouter.pop()

    actions: [
        ToolButton {
            objectName: "realizedExport"
            Accessible.name: L10n.realizedGainsExport
            ToolTip.visible: hovered
            ToolTip.text: L10n.realizedGainsExport
            contentItem: AppIcon { name: "download"; size: 22 }
            onClicked: page.vm.exportCsv()
        }
    ]

    PageBridgeConnections { bridge: page.vm ? page.vm.bridge : null }

    AsyncValueView {
        anchors.fill: parent
        status: !page.vm || (page.vm.loading && !page.vm.hasReport) ? "loading"
                : page.vm.errorText.length > 0 ? "error" : "data"
        failureMessage: page.vm ? page.vm.errorText : ""
        canRetry: true
        emptyIcon: "inbox"
        onRetryRequested: page.vm.retry()
        content: listView
    }

    Component {
        id: listView
        AppListView {
            id: list
            objectName: "realizedList"
            readonly property var vm: page.vm
            clip: true
            model: vm.empty ? null : vm.rows
            cacheBuffer: 400
            bottomMargin: 24 + page.navInset

            // The summary above the disposals is no ListView header: a header
            // that grows after the rows were placed (its notes wrapping once the
            // width is known) moves the list's origin, and the rows drawn before
            // stayed on screen over the details heading. It stands in the margin
            // above the first row instead; the rows never move for it.
            topMargin: summaryColumn.height
            onTopMarginChanged: if (!list.moving) list.contentY = -list.topMargin

            ColumnLayout {
                id: summaryColumn
                objectName: "realizedSummaryColumn"
                parent: list.contentItem
                y: -height
                width: list.width
                spacing: 12

                Item { Layout.preferredHeight: 4 }
                Flow {
                    objectName: "realizedFilters"
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    spacing: 8
                    ReportChip {
                        text: L10n.reportsPeriodAll
                        selected: list.vm.allYearsSelected
                        onClicked: list.vm.chooseAllYears()
                    }
                    Repeater {
                        model: list.vm.yearChips
                        ReportChip {
                            required property var modelData
                            text: modelData.label
                            selected: modelData.selected
                            onClicked: list.vm.chooseYear(modelData.year)
                        }
                    }
                    AppComboBox {
                        objectName: "realizedAccount"
                        visible: list.vm.showAccountSelector
                        flat: true
                        implicitContentWidthPolicy: ComboBox.WidestText
                        Accessible.name: L10n.portfolioAllAccounts
                        model: list.vm.accountLabels
                        currentIndex: list.vm.accountIndex
                        displayText: currentIndex < 0 ? "" : currentText
                        onActivated: index => list.vm.setAccountIndex(index)
                    }
                }

                StateMessage {
                    objectName: "realizedEmpty"
                    visible: list.vm.empty
                    Layout.fillWidth: true
                    Layout.preferredHeight: 320
                    icon: "receipt_long"
                    title: L10n.realizedGainsEmpty
                    message: L10n.realizedGainsEmptyMessage
                }

                ReportCard {
                    objectName: "realizedSummary"
                    visible: !list.vm.empty
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    heading: L10n.realizedGainsTitle
                    ReportMetrics { Layout.fillWidth: true; metrics: list.vm.summaryMetrics }
                    Repeater {
                        model: list.vm.currencyLines
                        ReportLine {
                            required property var modelData
                            Layout.fillWidth: true
                            title: modelData.currency
                            value: modelData.value
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: list.vm.missingFx
                        text: L10n.realizedGainsMissingFx
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: Theme.tertiaryText
                    }
                }

                RowLayout {
                    objectName: "realizedGrouping"
                    visible: !list.vm.empty
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    spacing: 4
                    Repeater {
                        model: list.vm.groupingLabels
                        ReportChip {
                            required property string modelData
                            required property int index
                            text: modelData
                            selected: list.vm.groupingIndex === index
                            onClicked: list.vm.setGroupingIndex(index)
                        }
                    }
                }

                ReportCard {
                    objectName: "realizedGroups"
                    visible: !list.vm.empty
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Repeater {
                        model: list.vm.groups
                        ReportLine {
                            required property var modelData
                            Layout.fillWidth: true
                            title: modelData.title
                            subtitle: modelData.subtitle
                            value: modelData.value
                            tone: modelData.tone
                        }
                    }
                }

                Label {
                    objectName: "realizedDetailsHeading"
                    visible: !list.vm.empty
                    Layout.leftMargin: 16
                    text: L10n.realizedGainsDetails
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: 600
                    color: Theme.onSurface
                    Accessible.role: Accessible.Heading
                }
            }

            // The disposals' texts start where the cards' texts above do
            // (card edge 16 plus its padding 16).
            delegate: ReportLine {
                required property var model
                objectName: "realizedDisposalRow"
                x: 32
                width: list.width - 64
                title: model.title
                subtitle: model.subtitle
                value: model.amount
            }
        }
    }
}
