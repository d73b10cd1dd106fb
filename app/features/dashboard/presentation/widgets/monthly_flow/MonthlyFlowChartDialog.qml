// Which rings the widget shows: the net worth, the limit or both; Save with
// neither ticked shows the error and keeps the dialog open.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Theme
import "../../editor"

EditorDialogFrame {
    id: dialog
    property QtObject model: null
    title: L10n.dashboardMonthlyFlowCharts
    width: Math.min(380, dialog.parent ? dialog.parent.width - 32 : 380)
    canSave: function() { return dialog.model && dialog.model.trySave() }

    contentItem: ColumnLayout {
        spacing: 0
        CheckDelegate {
            objectName: "monthly_flow_chart_net_worth"
            Layout.fillWidth: true
            text: L10n.dashboardMonthlyFlowChartNetWorth
            checked: dialog.model ? dialog.model.netWorth : false
            Material.accent: Theme.controlAccent
            onClicked: dialog.model.netWorth = checked
        }
        CheckDelegate {
            objectName: "monthly_flow_chart_limit"
            Layout.fillWidth: true
            text: L10n.dashboardMonthlyFlowChartLimit
            checked: dialog.model ? dialog.model.limit : false
            Material.accent: Theme.controlAccent
            onClicked: dialog.model.limit = checked
        }
        Label {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            visible: dialog.model && dialog.model.errorText.length > 0
            text: dialog.model ? dialog.model.errorText : ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Theme.errorText
        }
    }
}
