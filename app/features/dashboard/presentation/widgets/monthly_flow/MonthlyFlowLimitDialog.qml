// The monthly transaction limit: a decimal above 0 in the display currency;
// anything else shows the error and keeps the dialog open.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Theme
import Cindral.Widgets
import "../../editor"

EditorDialogFrame {
    id: dialog
    property QtObject model: null
    title: L10n.dashboardMonthlyFlowLimitAmount
    width: Math.min(380, dialog.parent ? dialog.parent.width - 32 : 380)
    canSave: function() { return dialog.model && dialog.model.trySave() }

    contentItem: ColumnLayout {
        spacing: 6
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            AppTextField {
                id: field
                objectName: "monthly_flow_limit_amount"
                Layout.fillWidth: true
                label: L10n.dashboardMonthlyFlowLimitAmount
                text: dialog.model ? dialog.model.text : ""
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                onTextEdited: dialog.model.text = text
                Keys.onReturnPressed: dialog.answer(true)
                Component.onCompleted: forceActiveFocus()
            }
            Label {
                text: dialog.model ? dialog.model.currency : ""
                textFormat: Text.PlainText
                color: Theme.onSurfaceVariant
            }
        }
        Label {
            Layout.fillWidth: true
            visible: dialog.model && dialog.model.errorText.length > 0
            text: dialog.model ? dialog.model.errorText : ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Theme.errorText
        }
    }
}
