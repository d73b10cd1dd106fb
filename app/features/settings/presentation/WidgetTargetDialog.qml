// Adding or editing one widget target; every rule lives in
// WidgetTargetDialogViewModel, the dialog only lays out its fields.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Theme
import Cindral.Widgets

AppDialog {
    id: dialog
    objectName: "widgetTargetDialog"
    // WidgetTargetDialogViewModel.
    property var model

    modal: true
    title: model ? model.title : ""
    anchors.centerIn: Overlay.overlay
    width: Math.min(460, (parent ? parent.width : 460) - 32)
    height: Math.min(implicitHeight, (parent ? parent.height : 640) - 48)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // Any way out but Save and Clear answers nothing (cancel is idempotent).
    onClosed: {
        if (model) model.cancel()
        destroy()
    }

    Connections {
        target: dialog.model
        function onFinished() { dialog.close() }
    }

    contentItem: Flickable {
        implicitHeight: form.implicitHeight
        contentHeight: form.implicitHeight
        clip: true
        ScrollBar.vertical: ScrollBar {}
        ColumnLayout {
            id: form
            width: parent.width
            spacing: 10

            Label {
                Layout.fillWidth: true
                visible: dialog.model.isNew && dialog.model.logicalIdOptions.length > 0
                text: L10n.widgetTargetsWidget
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
            }
            AppComboBox {
                Layout.fillWidth: true
                objectName: "widgetTargetLogicalIdChoice"
                visible: dialog.model.isNew && dialog.model.logicalIdOptions.length > 0
                Accessible.name: L10n.widgetTargetsWidget
                model: dialog.model.logicalIdOptions
                textRole: "label"
                valueRole: "value"
                Component.onCompleted: currentIndex = indexOfValue(dialog.model.selectedLogicalId)
                onActivated: dialog.model.chooseLogicalId(currentValue)
            }
            AppTextField {
                Layout.fillWidth: true
                objectName: "widgetTargetLogicalIdField"
                visible: dialog.model.showLogicalIdField || !dialog.model.isNew
                readOnly: !dialog.model.isNew
                label: L10n.widgetTargetsLogicalId
                text: dialog.model.logicalIdText
                onTextEdited: dialog.model.logicalIdText = text
            }
            Label {
                Layout.fillWidth: true
                visible: dialog.model.isNew && dialog.model.subjectOptions.length > 0
                text: L10n.widgetTargetsSubject
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
            }
            AppComboBox {
                Layout.fillWidth: true
                visible: dialog.model.isNew && dialog.model.subjectOptions.length > 0
                Accessible.name: L10n.widgetTargetsSubject
                model: dialog.model.subjectOptions
                textRole: "label"
                valueRole: "value"
                Component.onCompleted: currentIndex = indexOfValue(dialog.model.selectedSubject)
                onActivated: dialog.model.chooseSubject(currentValue)
            }
            AppTextField {
                Layout.fillWidth: true
                visible: dialog.model.showSubjectField || !dialog.model.isNew
                readOnly: !dialog.model.isNew
                label: L10n.widgetTargetsSubject
                Accessible.description: subjectHint.visible ? subjectHint.text : ""
                text: dialog.model.subjectText
                onTextEdited: dialog.model.subjectText = text
            }
            // Hints under their fields, wrapped: a placeholder would cut them.
            Label {
                id: subjectHint
                objectName: "widgetTargetSubjectHint"
                Layout.fillWidth: true
                visible: dialog.model.isNew && dialog.model.showSubjectField
                text: L10n.widgetTargetsSubjectHint
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 11
                color: Theme.onSurfaceVariant
            }
            AppTextField {
                Layout.fillWidth: true
                objectName: "widgetTargetKeyField"
                readOnly: !dialog.model.isNew
                label: L10n.widgetTargetsTargetKey
                Accessible.description: targetKeyHint.visible ? targetKeyHint.text : ""
                text: dialog.model.targetKey
                onTextEdited: dialog.model.targetKey = text
            }
            Label {
                id: targetKeyHint
                objectName: "widgetTargetKeyHint"
                Layout.fillWidth: true
                visible: dialog.model.isNew
                text: L10n.widgetTargetsTargetKeyHint
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 11
                color: Theme.onSurfaceVariant
            }
            Label {
                Layout.fillWidth: true
                visible: true
                text: L10n.widgetTargetsValueKind
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
            }
            AppComboBox {
                Layout.fillWidth: true
                objectName: "widgetTargetKindChoice"
                Accessible.name: L10n.widgetTargetsValueKind
                model: dialog.model.valueKindOptions
                textRole: "label"
                valueRole: "value"
                Component.onCompleted: currentIndex = indexOfValue(dialog.model.valueKind)
                onActivated: dialog.model.chooseValueKind(currentValue)
            }
            AppTextField {
                Layout.fillWidth: true
                objectName: "widgetTargetValueField"
                label: L10n.widgetTargetsValue
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                text: dialog.model.valueText
                onTextEdited: dialog.model.valueText = text
            }
            AppTextField {
                Layout.fillWidth: true
                objectName: "widgetTargetCurrencyField"
                visible: dialog.model.needsCurrency
                label: L10n.widgetTargetsCurrency
                inputMethodHints: Qt.ImhUppercaseOnly
                text: dialog.model.currencyText
                onTextEdited: dialog.model.currencyText = text.toUpperCase()
            }
            Label {
                Layout.fillWidth: true
                visible: text.length > 0
                text: dialog.model.error
                wrapMode: Text.WordWrap
                color: Theme.errorText
            }
        }
    }

    footer: DialogFooter {
        saveObjectName: "widgetTargetSaveButton"
        showDelete: !dialog.model.isNew
        deleteText: L10n.widgetTargetsClear
        onCancelClicked: dialog.model.cancel()
        onDeleteClicked: dialog.model.clear()
        onSaveClicked: dialog.model.save()
    }
}
