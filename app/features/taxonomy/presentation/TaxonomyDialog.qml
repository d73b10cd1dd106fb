// Add or edit a taxonomy: name, kind (fixed for a system one), sort order.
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
            label: L10n.commonName
            value: dialog.model ? dialog.model.name : ""
            onEdited: text => dialog.model.name = text
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label { text: L10n.platformsKind; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.onSurfaceVariant }
            AppComboBox {
                Layout.fillWidth: true
                model: dialog.model ? dialog.model.kindLabels : []
                currentIndex: dialog.model ? dialog.model.kindIndex : 0
                enabled: dialog.model && dialog.model.kindEnabled
                Accessible.name: L10n.platformsKind
                onActivated: index => dialog.model.selectKind(index)
            }
        }
        FormTextField {
            Layout.fillWidth: true
            label: L10n.taxonomySortOrder
            inputMethodHints: Qt.ImhDigitsOnly
            value: dialog.model ? dialog.model.sortOrder : ""
            onEdited: text => dialog.model.sortOrder = text
        }
    }

    footer: DialogFooter {
        busy: dialog.model ? dialog.model.saving : false
        onCancelClicked: dialog.model.cancel()
        onSaveClicked: dialog.model.save()
    }
}
