// The cumulative profit-and-loss editor: the grouping chips, then title,
// currency, risk thresholds (risk grouping only), accounts and the
// include-historical switch (account grouping only).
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
        CumulativePnlView { model: page.editor ? page.editor.preview : null }
    }

    // Each result is applied only while the page and its editor still exist.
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
    function openRisk() {
        const model = page.editor.openRiskDialog()
        const dialog = riskDialog.createObject(page, { model: model })
        dialog.done = function(saved) { if (saved && page.editor) page.editor.applyRiskDialog(model) }
        dialog.open()
    }
    Component { id: accountDialog; AccountSelectionDialog {} }
    Component { id: currencyDialog; DisplayCurrencyDialog {} }
    Component { id: riskDialog; RiskThresholdDialog {} }

    EditorSectionHeader { Layout.fillWidth: true; title: L10n.dashboardHoldingsWeightGrouping }
    Flow {
        Layout.fillWidth: true
        spacing: 8
        Repeater {
            model: page.editor ? page.editor.groupings : []
            delegate: AppButton {
                required property var modelData
                objectName: modelData.controlKey
                text: modelData.label
                highlighted: modelData.selected
                checkable: true
                checked: modelData.selected
                onClicked: page.editor.setGrouping(modelData.key)
            }
        }
    }

    settings: [
        EditorSettingsRow {
            objectName: "cumulative_pnl_show_title"
            first: true
            iconName: "title"
            title: L10n.dashboardMonthlyFlowTitleSetting
            subtitle: page.editor ? page.editor.showTitleSubtitle : ""
            isSwitch: true
            on: page.editor ? page.editor.showTitle : true
            onToggledTo: (value) => page.editor.showTitle = value
        },
        EditorSettingsRow {
            objectName: "cumulative_pnl_display_currency"
            iconName: "currency_exchange"
            title: L10n.widgetTargetsCurrency
            subtitle: page.editor ? page.editor.currencySubtitle : ""
            onClicked: page.openCurrency()
        },
        EditorSettingsRow {
            objectName: "cumulative_pnl_risk_thresholds"
            visible: page.editor !== null && page.editor.showRiskThresholds
            iconName: "speed"
            title: L10n.dashboardHoldingsRiskThresholds
            subtitle: page.editor ? page.editor.riskSummary : ""
            onClicked: page.openRisk()
        },
        EditorSettingsRow {
            objectName: "cumulative_pnl_accounts"
            iconName: "account_balance_wallet"
            title: L10n.dashboardMonthlyFlowDataSource
            subtitle: page.frame ? page.frame.accountSubtitle : ""
            onClicked: page.openAccounts()
        },
        EditorSettingsRow {
            objectName: "cumulative_pnl_include_historical_pnl"
            visible: page.editor !== null && page.editor.showIncludeHistorical
            iconName: "history"
            title: L10n.dashboardDataOverviewIncludeHistoricalPnl
            subtitle: L10n.dashboardCumulativePnlIncludeHistoricalPnlHint
            isSwitch: true
            on: page.editor ? page.editor.includeHistoricalPnl : false
            onToggledTo: (value) => page.editor.includeHistoricalPnl = value
        }
    ]
}
