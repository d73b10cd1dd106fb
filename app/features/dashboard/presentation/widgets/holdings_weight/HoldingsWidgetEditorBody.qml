// The editor of the three holdings widgets (the view model knows which):
// preview, size, for the weight widget its grouping, and the settings rows
// ending with the target group tile, which opens the group chooser.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets
import Cindral.Dashboard.Holdings
import "../../editor"

WidgetEditorPage {
    id: page

    property QtObject viewModel: null
    readonly property QtObject editor: viewModel
    readonly property string prefix: editor ? editor.keyPrefix : ""

    frame: editor ? editor.frame : null
    preview: Component {
        Loader {
            sourceComponent: page.editor && page.editor.weight ? weightPreview : holdingsPreview
        }
    }
    Component {
        id: holdingsPreview
        HoldingsWidgetView { viewModel: page.editor ? page.editor.preview : null }
    }
    Component {
        id: weightPreview
        HoldingsWeightDashboardWidget {
            viewModel: page.editor ? page.editor.preview : null
            widgetContext: ({ preview: true, editing: false })
        }
    }

    function openDialog(component, model, apply) {
        const dialog = component.createObject(page, { model: model })
        dialog.done = function(saved) { if (saved && page.editor) apply(model) }
        dialog.open()
    }
    function openAccounts() {
        const model = page.frame.openAccountDialog()
        const dialog = accountDialog.createObject(page, { model: model })
        dialog.done = function(saved) { if (saved && page.frame) page.frame.applyAccountDialog(model) }
        dialog.open()
    }
    function openChooser() {
        const model = page.editor.openTargetGroupChooser()
        if (!model) return
        const popup = chooser.createObject(page, { model: model })
        popup.open()
    }
    Component { id: accountDialog; AccountSelectionDialog {} }
    Component { id: currencyDialog; DisplayCurrencyDialog {} }
    Component { id: choiceDialog; ChoiceDialog {} }
    Component { id: riskDialog; RiskThresholdDialog {} }
    Component {
        id: chooser
        Popup {
            id: popup
            property QtObject model: null
            parent: page.Window.window ? page.Window.window.contentItem : page
            x: 0; y: 0
            width: parent ? parent.width : 400
            height: parent ? parent.height : 600
            padding: 0
            modal: true
            closePolicy: Popup.CloseOnEscape
            onClosed: { if (model) model.dismiss(); destroy() }
            Connections {
                target: popup.model
                function onFinished(id) { popup.close() }
            }
            contentItem: WidgetTargetGroupsPage {
                viewModel: popup.model
                onBack: function() { popup.close() }
            }
        }
    }

    ColumnLayout {
        objectName: "holdings_weight_grouping_section"
        Layout.fillWidth: true
        visible: page.editor && page.editor.weight
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            EditorSectionHeader { Layout.fillWidth: true; title: L10n.dashboardHoldingsWeightGrouping }
            AppIcon {
                visible: page.editor && page.editor.groupingLocked
                name: "lock"
                size: 18
                color: Theme.onSurfaceVariant
            }
        }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: [
                    { key: "asset", label: L10n.dashboardHoldingsWeightGroupAsset },
                    { key: "account", label: L10n.dashboardHoldingsWeightGroupAccount },
                    { key: "risk", label: L10n.dashboardHoldingsWeightGroupRisk }
                ]
                delegate: AppButton {
                    required property var modelData
                    objectName: "holdings_weight_grouping_" + modelData.key
                    text: modelData.label
                    checkable: true
                    checked: page.editor && page.editor.weightGrouping === modelData.key
                    highlighted: checked
                    enabled: page.editor && !page.editor.groupingLocked
                    onClicked: page.editor.setWeightGrouping(modelData.key)
                }
            }
        }
        Label {
            Layout.fillWidth: true
            visible: page.editor && page.editor.groupingLocked
            text: L10n.widgetTargetGroupGroupingLocked
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 12
            color: Theme.onSurfaceVariant
        }
    }

    settings: [
        EditorSettingsRow {
            objectName: page.prefix + "show_title"
            first: true
            iconName: "title"
            title: L10n.dashboardMonthlyFlowTitleSetting
            subtitle: page.editor ? page.editor.showTitleSubtitle : ""
            isSwitch: true
            on: page.editor ? page.editor.showTitle : true
            onToggledTo: (value) => page.editor.showTitle = value
        },
        EditorSettingsRow {
            objectName: page.prefix + "grouping"
            visible: page.editor && !page.editor.weight
            iconName: "category"
            title: L10n.dashboardHoldingsDefaultGrouping
            subtitle: page.editor ? page.editor.groupingSubtitle : ""
            onClicked: page.openDialog(choiceDialog, page.editor.openGroupingDialog(), m => page.editor.applyGroupingDialog(m))
        },
        EditorSettingsRow {
            objectName: page.prefix + "display_currency"
            iconName: "currency_exchange"
            title: L10n.widgetTargetsCurrency
            subtitle: page.editor ? page.editor.currencySubtitle : ""
            onClicked: page.openDialog(currencyDialog, page.editor.openCurrencyDialog(), m => page.editor.applyCurrencyDialog(m))
        },
        EditorSettingsRow {
            objectName: page.prefix + "risk_thresholds"
            iconName: "speed"
            title: L10n.dashboardHoldingsRiskThresholds
            subtitle: page.editor ? page.editor.riskSubtitle : ""
            onClicked: page.openDialog(riskDialog, page.editor.openRiskDialog(), m => page.editor.applyRiskDialog(m))
        },
        EditorSettingsRow {
            objectName: page.prefix + "view_mode"
            visible: page.editor && !page.editor.weight
            iconName: "dashboard"
            title: L10n.dashboardHoldingsDefaultViewMode
            subtitle: page.editor ? page.editor.viewModeSubtitle : ""
            onClicked: page.openDialog(choiceDialog, page.editor.openViewModeDialog(), m => page.editor.applyViewModeDialog(m))
        },
        EditorSettingsRow {
            objectName: "holdings_weight_cash_mode"
            visible: page.editor && page.editor.weight
            iconName: "payments"
            title: L10n.dashboardHoldingsWeightCashSetting
            subtitle: page.editor ? page.editor.cashModeSubtitle : ""
            onClicked: page.openDialog(choiceDialog, page.editor.openCashModeDialog(), m => page.editor.applyCashModeDialog(m))
        },
        EditorSettingsRow {
            objectName: page.prefix + "accounts"
            iconName: "account_balance_wallet"
            title: L10n.dashboardMonthlyFlowDataSource
            subtitle: page.frame ? page.frame.accountSubtitle : ""
            onClicked: page.openAccounts()
        },
        EditorSettingsRow {
            objectName: page.prefix + "target_group"
            iconName: "track_changes"
            title: L10n.widgetTargetGroup
            subtitle: page.editor ? page.editor.targetGroupSubtitle : ""
            onClicked: page.openChooser()
        }
    ]
}
