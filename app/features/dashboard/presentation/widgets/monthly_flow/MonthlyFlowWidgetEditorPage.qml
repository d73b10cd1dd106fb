// The monthly flow editor: the preview, then the title, charts, accounts,
// currency and limit rows, the accent and the save button.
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
        MonthlyFlowDashboardWidget { viewModel: page.editor ? page.editor.preview : null }
    }

    function openDialog(component, model, apply) {
        const dialog = component.createObject(page, { model: model })
        dialog.done = function(saved) { if (saved && page.editor) apply(model) }
        dialog.open()
        return dialog
    }
    function openCharts() {
        openDialog(chartDialog, page.editor.openChartDialog(), function(m) { page.editor.applyChartDialog(m) })
    }
    function openAccounts() {
        const model = page.frame.openAccountDialog()
        openDialog(accountDialog, model, function(m) { page.frame.applyAccountDialog(m) })
    }
    function openCurrency() {
        openDialog(currencyDialog, page.editor.openCurrencyDialog(), function(m) { page.editor.applyCurrencyDialog(m) })
    }
    function openLimit() {
        openDialog(limitDialog, page.editor.openLimitDialog(), function(m) { page.editor.applyLimitDialog(m) })
    }
    Component { id: chartDialog; MonthlyFlowChartDialog {} }
    Component { id: accountDialog; AccountSelectionDialog {} }
    Component { id: currencyDialog; DisplayCurrencyDialog {} }
    Component { id: limitDialog; MonthlyFlowLimitDialog {} }

    settings: [
        EditorSettingsRow {
            objectName: "monthly_flow_show_title"
            first: true
            iconName: "title"
            title: L10n.dashboardMonthlyFlowTitleSetting
            subtitle: page.editor ? page.editor.showTitleSubtitle : ""
            isSwitch: true
            on: page.editor ? page.editor.showTitle : true
            onToggledTo: (value) => page.editor.showTitle = value
        },
        EditorSettingsRow {
            objectName: "monthly_flow_chart_tile"
            iconName: "pie_chart_outline"
            title: L10n.dashboardMonthlyFlowCharts
            subtitle: page.editor ? page.editor.chartSummary : ""
            onClicked: page.openCharts()
        },
        EditorSettingsRow {
            objectName: "monthly_flow_accounts_tile"
            iconName: "account_balance_wallet"
            title: L10n.dashboardMonthlyFlowDataSource
            subtitle: page.frame ? page.frame.accountSubtitle : ""
            onClicked: page.openAccounts()
        },
        EditorSettingsRow {
            objectName: "monthly_flow_currency_tile"
            iconName: "currency_exchange"
            title: L10n.commonCurrency
            subtitle: page.editor ? page.editor.currencySubtitle : ""
            onClicked: page.openCurrency()
        },
        EditorSettingsRow {
            objectName: "monthly_flow_limit_tile"
            iconName: "speed"
            title: L10n.dashboardMonthlyFlowLimitAmount
            subtitle: page.editor ? page.editor.limitSubtitle : ""
            onClicked: page.openLimit()
        }
    ]
}
