// Add or edit a category: name, parent, colour (with swatches), sort order
// and the residual switch.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets
import "qrc:/cindral/features/assets/presentation"

AppDialog {
    id: dialog

    property QtObject model

    modal: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 420, 420)
    title: model ? model.title : ""
    closePolicy: model && model.saving ? Popup.NoAutoClose : Popup.CloseOnEscape
    onOpened: nameField.forceActiveFocus()
    onClosed: {
        if (dialog.model) dialog.model.cancel()
        dialog.destroy()
    }

    Connections {
        target: dialog.model
        function onFinished(saved) { if (dialog.opened) dialog.close() }
        function onErrorShown(message) { AppSnackbar.show(message, true) }
    }

    ColumnLayout {
        width: parent ? parent.width : implicitWidth
        spacing: 14
        FormTextField {
            id: nameField
            Layout.fillWidth: true
            label: L10n.taxonomyCategoryName
            value: dialog.model ? dialog.model.name : ""
            onEdited: text => dialog.model.name = text
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label { text: L10n.taxonomyParent; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.onSurfaceVariant }
            AppComboBox {
                Layout.fillWidth: true
                model: dialog.model ? dialog.model.parentLabels : []
                currentIndex: dialog.model ? dialog.model.parentIndex : 0
                Accessible.name: L10n.taxonomyParent
                onActivated: index => dialog.model.selectParent(index)
            }
        }
        FormTextField {
            Layout.fillWidth: true
            label: L10n.taxonomyColor
            placeholderText: activeFocus ? "#334155" : label
            value: dialog.model ? dialog.model.color : ""
            onEdited: text => dialog.model.color = text
        }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: dialog.model ? dialog.model.swatches : []
                delegate: Rectangle {
                    required property string modelData
                    required property int index
                    width: 28; height: 28; radius: 14
                    color: modelData
                    border.width: dialog.model && dialog.model.selectedSwatch === index ? 3 : 0
                    border.color: Theme.onSurface
                    Accessible.role: Accessible.Button
                    activeFocusOnTab: true
                    Accessible.name: modelData
                    MouseArea { anchors.fill: parent; onClicked: dialog.model.pickSwatch(index) }
                }
            }
        }
        FormTextField {
            Layout.fillWidth: true
            label: L10n.taxonomySortOrder
            inputMethodHints: Qt.ImhDigitsOnly
            value: dialog.model ? dialog.model.sortOrder : ""
            onEdited: text => dialog.model.sortOrder = text
        }
        SwitchRow {
            title: L10n.taxonomyResidual
            isOn: dialog.model ? dialog.model.residual : false
            onSwitched: value => dialog.model.residual = value
        }
    }

    footer: DialogFooter {
        busy: dialog.model ? dialog.model.saving : false
        onCancelClicked: dialog.model.cancel()
        onSaveClicked: dialog.model.save()
    }
}
