// The volatility bounds of the risk tiers, typed in percent; Save is refused
// (with the error text) unless 0 < low < medium < high.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Theme
import Cindral.Widgets

EditorDialogFrame {
    id: dialog
    property QtObject model: null
    title: L10n.dashboardHoldingsRiskThresholds
    canSave: function() { return dialog.model.trySave() }

    component PercentField: AppTextField {
        Layout.fillWidth: true
        inputMethodHints: Qt.ImhFormattedNumbersOnly
        rightPadding: 32
        Label {
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            text: "%"
            color: Theme.onSurfaceVariant
        }
    }

    width: Math.max(200, Math.min(360, (dialog.parent ? dialog.parent.width : 440) - 80)) + 48

    contentItem: Flickable {
        implicitHeight: Math.min(fields.implicitHeight, dialog.parent ? dialog.parent.height - 200 : 400)
        contentHeight: fields.implicitHeight
        clip: true
        ColumnLayout {
            id: fields
            width: parent.width
            spacing: 12
            Label {
                Layout.fillWidth: true
                text: L10n.dashboardHoldingsRiskThresholdHint
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
            }
            PercentField {
                objectName: "risk_low"
                label: dialog.model ? dialog.model.lowLabel : ""
                text: dialog.model ? dialog.model.low : ""
                onTextEdited: dialog.model.low = text
            }
            PercentField {
                objectName: "risk_medium"
                label: dialog.model ? dialog.model.mediumLabel : ""
                text: dialog.model ? dialog.model.medium : ""
                onTextEdited: dialog.model.medium = text
            }
            PercentField {
                objectName: "risk_high"
                label: dialog.model ? dialog.model.highLabel : ""
                text: dialog.model ? dialog.model.high : ""
                onTextEdited: dialog.model.high = text
            }
            Label {
                Layout.fillWidth: true
                text: dialog.model ? dialog.model.extremeLine : ""
                textFormat: Text.PlainText
                color: Theme.onSurfaceVariant
            }
            Label {
                Layout.fillWidth: true
                visible: text.length > 0
                text: dialog.model ? dialog.model.errorText : ""
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Theme.errorText
            }
        }
    }
}
