// The statistics editor: the trend period chips, then the title, lines,
// benchmark, currency and accounts settings on the shared editor frame.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets
import "../../editor"

WidgetEditorPage {
    id: page

    property QtObject viewModel: null
    readonly property QtObject editor: viewModel

    frame: editor ? editor.frame : null
    preview: Component {
        PnlStatisticsDashboardWidget { viewModel: page.editor ? page.editor.preview : null }
    }

    function openAccounts() {
        const model = page.frame.openAccountDialog()
        const dialog = accountDialog.createObject(page, { model: model })
        dialog.done = function(saved) { if (saved && page.frame) page.frame.applyAccountDialog(model) }
        dialog.open()
    }
    function openCurrency() {
        const model = page.editor.openCurrencyDialog()
        const dialog = currencyDialog.createObject(page, { model: model })
        dialog.done = function(saved) { if (saved && page.editor) page.editor.applyCurrencyDialog(model) }
        dialog.open()
    }
    function openLines() {
        const model = page.editor.openLineDialog()
        const dialog = lineDialog.createObject(page, { model: model })
        dialog.done = function(saved) { if (saved && page.editor) page.editor.applyLineDialog(model) }
        dialog.open()
    }
    function openBenchmark() {
        const model = page.editor.openBenchmarkDialog()
        const dialog = benchmarkDialog.createObject(page, { model: model })
        dialog.done = function(saved) { if (saved && page.editor) page.editor.applyBenchmarkDialog(model) }
        dialog.open()
    }
    Component { id: accountDialog; AccountSelectionDialog {} }
    Component { id: currencyDialog; DisplayCurrencyDialog {} }
    Component { id: lineDialog; PnlLineSelectionDialog {} }
    Component { id: benchmarkDialog; PnlBenchmarkDialog {} }

    EditorSectionHeader { Layout.fillWidth: true; title: L10n.dashboardPnlStatisticsPeriod }
    Flow {
        Layout.fillWidth: true
        spacing: 8
        Repeater {
            model: page.editor ? page.editor.periods : []
            delegate: AppButton {
                required property var modelData
                objectName: modelData.key
                text: modelData.label
                highlighted: modelData.selected
                checkable: true
                checked: modelData.selected
                onClicked: page.editor.selectPeriod(modelData.id)
            }
        }
    }

    settings: [
        EditorSettingsRow {
            objectName: "pnl_statistics_show_title"
            first: true
            iconName: "title"
            title: L10n.dashboardMonthlyFlowTitleSetting
            isSwitch: true
            on: page.editor ? page.editor.showTitle : true
            onToggledTo: (value) => page.editor.showTitle = value
        },
        EditorSettingsRow {
            objectName: "pnl_statistics_lines"
            iconName: "show_chart"
            title: L10n.dashboardPnlStatisticsLines
            subtitle: page.editor ? page.editor.lineSummary : ""
            onClicked: page.openLines()
        },
        EditorSettingsRow {
            objectName: "pnl_statistics_benchmark"
            iconName: "flag"
            title: L10n.dashboardPnlStatisticsBenchmark
            subtitle: page.editor ? page.editor.benchmarkSummary : ""
            onClicked: page.openBenchmark()
        },
        EditorSettingsRow {
            objectName: "pnl_statistics_display_currency"
            iconName: "currency_exchange"
            title: L10n.commonCurrency
            subtitle: page.editor ? page.editor.currencySummary : ""
            onClicked: page.openCurrency()
        },
        EditorSettingsRow {
            objectName: "pnl_statistics_accounts"
            iconName: "account_balance_wallet"
            title: L10n.dashboardMonthlyFlowDataSource
            subtitle: page.frame ? page.frame.accountSubtitle : ""
            onClicked: page.openAccounts()
        }
    ]
}
