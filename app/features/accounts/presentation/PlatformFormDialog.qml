// Creates or edits one platform.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets

AppDialog {
    id: dialog

    property var model

    objectName: "PlatformFormDialog"
    modal: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 420, 420)
    title: model ? model.title : ""
    closePolicy: model && model.busy ? Popup.NoAutoClose : Popup.CloseOnEscape
    onClosed: destroy()
    Component.onCompleted: nameField.field.forceActiveFocus()

    Connections {
        target: dialog.model
        function onFinished(saved) { dialog.close() }
    }

    ColumnLayout {
        width: parent ? parent.width : implicitWidth
        spacing: 12

        LabeledTextField {
            id: nameField
            field.objectName: "platformsName"
            Layout.fillWidth: true
            label: L10n.platformsName
            text: dialog.model ? dialog.model.name : ""
            onTextEdited: dialog.model.name = text
        }
        FieldError { text: dialog.model ? dialog.model.nameError : "" }
        LabeledComboBox {
            Layout.fillWidth: true
            label: L10n.platformsKind
            model: dialog.model ? dialog.model.kindLabels : []
            currentIndex: dialog.model ? dialog.model.kindIndex : 0
            onActivated: index => dialog.model.kindIndex = index
        }
        LabeledTextField {
            Layout.fillWidth: true
            label: L10n.platformsProvider
            hint: L10n.commonOptional
            text: dialog.model ? dialog.model.provider : ""
            onTextEdited: dialog.model.provider = text
        }
        LabeledTextField {
            Layout.fillWidth: true
            label: L10n.platformsWebsite
            hint: L10n.commonOptional
            text: dialog.model ? dialog.model.website : ""
            onTextEdited: dialog.model.website = text
        }
        LabeledTextField {
            Layout.fillWidth: true
            label: L10n.platformsSortOrder
            inputMethodHints: Qt.ImhDigitsOnly
            text: dialog.model ? dialog.model.sortOrder : ""
            onTextEdited: dialog.model.sortOrder = text
        }
        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: L10n.platformsActive
                textFormat: Text.PlainText
                color: Theme.onSurface
            }
            AppSwitch {
                Accessible.name: L10n.platformsActive
                checked: dialog.model ? dialog.model.active : true
                onToggled: dialog.model.active = checked
            }
        }
    }

    footer: DialogFooter {
        busy: dialog.model ? dialog.model.busy : false
        saveObjectName: "platformsFormSave"
        onCancelClicked: dialog.model.cancel()
        onSaveClicked: dialog.model.save()
    }
}
