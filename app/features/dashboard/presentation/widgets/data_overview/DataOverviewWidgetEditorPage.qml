// The data overview editor: one or two metrics in order, the metric groups
// with a switch per metric, and the title, accounts, historical P&L and
// currency settings.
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
        DataOverviewDashboardWidget { viewModel: page.editor ? page.editor.preview : null }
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

    EditorSectionHeader { Layout.fillWidth: true; title: L10n.dashboardDataOverviewMetrics }
    Label {
        Layout.fillWidth: true
        text: L10n.dashboardDataOverviewMetricsHint
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.onSurfaceVariant
    }
    EditorSectionHeader {
        Layout.fillWidth: true
        title: L10n.dashboardDataOverviewSelectedMetrics
        note: page.editor ? page.editor.selectedNote : ""
    }
    Rectangle {
        Layout.fillWidth: true
        visible: page.editor && page.editor.selected.length === 0
        implicitHeight: 48
        radius: 16
        color: Theme.surfaceContainer
        border.width: 1
        border.color: Theme.outlineVariant
        Label {
            anchors.centerIn: parent
            text: L10n.dashboardDataOverviewNoSelection
            textFormat: Text.PlainText
            color: Theme.onSurfaceVariant
        }
    }
    EditorSettingsList {
        Layout.fillWidth: true
        visible: page.editor && page.editor.selected.length > 0
        implicitHeight: selectedColumn.implicitHeight
        Column {
            id: selectedColumn
            width: parent.width
            Repeater {
                model: page.editor ? page.editor.selected : []
                delegate: EditorSettingsRow {
                    id: selectedRow
                    required property var modelData
                    required property int index
                    objectName: modelData.key
                    first: index === 0
                    iconName: "drag_indicator"
                    title: modelData.label
                    subtitle: modelData.subtitle
                    isSwitch: true
                    on: true
                    onToggledTo: page.editor.toggleMetric(modelData.metric, modelData.mode)
                    MouseArea {
                        objectName: selectedRow.modelData.handleKey
                        width: 44
                        height: parent.height
                        cursorShape: Qt.SizeVerCursor
                        preventStealing: true
                        property real startY: 0
                        onPressed: (mouse) => startY = mouse.y
                        onReleased: (mouse) => {
                            const steps = Math.round((mouse.y - startY) / selectedRow.height)
                            if (steps !== 0) page.editor.reorderMetrics(selectedRow.index, selectedRow.index + steps)
                        }
                    }
                }
            }
        }
    }
    Item { implicitHeight: 4 }
    EditorSectionHeader {
        Layout.fillWidth: true
        title: L10n.dashboardDataOverviewAvailableMetrics
        note: L10n.dashboardDataOverviewMetricLimitHint
    }
    EditorSettingsList {
        Layout.fillWidth: true
        implicitHeight: groupsColumn.implicitHeight
        Column {
            id: groupsColumn
            width: parent.width
            Repeater {
                model: page.editor ? page.editor.groups : []
                delegate: Column {
                    id: group
                    required property var modelData
                    required property int index
                    property bool expanded: false
                    width: groupsColumn.width
                    objectName: modelData.key
                    EditorSettingsRow {
                        first: group.index === 0
                        iconName: group.modelData.icon
                        title: group.modelData.title
                        subtitle: group.modelData.subtitle
                        Accessible.role: Accessible.Button
                        onClicked: group.expanded = !group.expanded
                    }
                    Repeater {
                        model: group.expanded ? group.modelData.metrics : []
                        delegate: EditorSettingsRow {
                            required property var modelData
                            objectName: modelData.key
                            title: modelData.label
                            subtitle: modelData.subtitle
                            isSwitch: true
                            on: modelData.on
                            enabled: modelData.enabled
                            onToggledTo: page.editor.toggleMetric(modelData.id, modelData.mode)
                        }
                    }
                }
            }
        }
    }

    settings: [
        EditorSettingsRow {
            objectName: "data_overview_show_title"
            first: true
            iconName: "title"
            title: L10n.dashboardMonthlyFlowTitleSetting
            subtitle: page.editor ? page.editor.showTitleSubtitle : ""
            isSwitch: true
            on: page.editor ? page.editor.showTitle : true
            onToggledTo: (value) => page.editor.showTitle = value
        },
        EditorSettingsRow {
            objectName: "data_overview_accounts_tile"
            iconName: "account_balance_wallet"
            title: L10n.dashboardMonthlyFlowDataSource
            subtitle: page.frame ? page.frame.accountSubtitle : ""
            onClicked: page.openAccounts()
        },
        EditorSettingsRow {
            objectName: "data_overview_include_historical_pnl"
            iconName: "history"
            title: L10n.dashboardDataOverviewIncludeHistoricalPnl
            subtitle: L10n.dashboardDataOverviewIncludeHistoricalPnlHint
            isSwitch: true
            on: page.editor ? page.editor.includeHistoricalPnl : false
            onToggledTo: (value) => page.editor.includeHistoricalPnl = value
        },
        EditorSettingsRow {
            objectName: "data_overview_currency_tile"
            iconName: "currency_exchange"
            title: L10n.dashboardDataOverviewCurrency
            subtitle: page.editor ? page.editor.currencySubtitle : ""
            onClicked: page.openCurrency()
        }
    ]
}
