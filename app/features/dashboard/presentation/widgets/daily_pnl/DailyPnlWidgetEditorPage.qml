// The daily P&L widget editor: the "Display" chips (amount, percentage;
// the last one on stays on), then the title, currency and account settings.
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
        DailyPnlDashboardWidget { model: page.editor ? page.editor.preview : null }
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
    Component { id: accountDialog; AccountSelectionDialog {} }
    Component { id: currencyDialog; DisplayCurrencyDialog {} }

    EditorSectionHeader { Layout.fillWidth: true; title: L10n.dashboardDailyPnlDisplayContent }
    Flow {
        Layout.fillWidth: true
        spacing: 8
        AppButton {
            objectName: "daily_pnl_show_amount"
            text: L10n.dashboardDailyPnlShowAmount
            checkable: true
            highlighted: page.editor ? page.editor.showAmount : true
            checked: page.editor ? page.editor.showAmount : true
            onClicked: {
                page.editor.toggleAmount()
                checked = Qt.binding(() => page.editor ? page.editor.showAmount : true)
            }
        }
        AppButton {
            objectName: "daily_pnl_show_percent"
            text: L10n.dashboardDailyPnlShowPercent
            checkable: true
            highlighted: page.editor ? page.editor.showPercent : false
            checked: page.editor ? page.editor.showPercent : false
            onClicked: {
                page.editor.togglePercent()
                checked = Qt.binding(() => page.editor ? page.editor.showPercent : false)
            }
        }
    }

    settings: [
        EditorSettingsRow {
            objectName: "daily_pnl_show_title"
            first: true
            iconName: "title"
            title: L10n.dashboardMonthlyFlowTitleSetting
            isSwitch: true
            on: page.editor ? page.editor.showTitle : true
            onToggledTo: (value) => page.editor.showTitle = value
        },
        EditorSettingsRow {
            objectName: "daily_pnl_currency"
            iconName: "currency_exchange"
            title: L10n.widgetTargetsCurrency
            subtitle: page.editor ? page.editor.currencySubtitle : ""
            onClicked: page.openCurrency()
        },
        EditorSettingsRow {
            objectName: "daily_pnl_accounts"
            iconName: "account_balance_wallet"
            title: L10n.dashboardMonthlyFlowDataSource
            subtitle: page.frame ? page.frame.accountSubtitle : ""
            onClicked: page.openAccounts()
        }
    ]
}
