// Adds or edits one contribution limit.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Widgets
import "qrc:/cindral/features/accounts/presentation"

AppDialog {
    id: dialog

    property var model

    objectName: "LimitDialog"
    modal: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 420, 420)
    title: model ? model.title : ""
    closePolicy: model && model.busy ? Popup.NoAutoClose : Popup.CloseOnEscape
    onClosed: destroy()

    Connections {
        target: dialog.model
        function onFinished(saved) { dialog.close() }
    }

    contentItem: Flickable {
        clip: true
        contentHeight: form.implicitHeight
        implicitHeight: form.implicitHeight
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: form
            width: parent.width
            spacing: 12
            LabeledComboBox {
                Layout.fillWidth: true
                label: L10n.limitsAccount
                model: dialog.model ? dialog.model.accountLabels : []
                currentIndex: dialog.model ? dialog.model.accountIndex : 0
                onActivated: index => dialog.model.accountIndex = index
            }
            LabeledTextField {
                Layout.fillWidth: true
                label: L10n.limitsName
                text: dialog.model ? dialog.model.name : ""
                onTextEdited: dialog.model.name = text
            }
            LabeledTextField {
                field.objectName: "limitsAmount"
                Layout.fillWidth: true
                label: L10n.limitsAmount
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                text: dialog.model ? dialog.model.amount : ""
                onTextEdited: dialog.model.amount = text
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                LabeledComboBox {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    label: L10n.limitsYear
                    model: dialog.model ? dialog.model.yearLabels : []
                    currentIndex: dialog.model ? dialog.model.yearIndex : 0
                    onActivated: index => dialog.model.yearIndex = index
                }
                LabeledTextField {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    label: L10n.commonCurrency
                    inputMethodHints: Qt.ImhUppercaseOnly
                    text: dialog.model ? dialog.model.currency : ""
                    onTextEdited: dialog.model.currency = text
                }
            }
        }
    }

    footer: DialogFooter {
        busy: dialog.model ? dialog.model.busy : false
        saveObjectName: "limitsSave"
        onCancelClicked: dialog.model.cancel()
        onSaveClicked: dialog.model.save()
    }
}
