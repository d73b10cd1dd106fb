// Add, correct or delete one quote; the view model validates and saves.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme
import Cindral.Widgets

AppDialog {
    id: dialog
    objectName: "quoteEditDialog"

    property var model

    modal: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 420, 420)
    title: model ? model.title : ""
    closePolicy: model && model.busy ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: destroy()

    Connections {
        target: dialog.model
        function onFinished(saved) { dialog.close() }
    }

    ColumnLayout {
        width: parent ? parent.width : implicitWidth
        spacing: 12

        AppComboBox {
            Layout.fillWidth: true
            model: dialog.model ? dialog.model.assetLabels : []
            currentIndex: dialog.model ? dialog.model.assetIndex : 0
            enabled: dialog.model && !dialog.model.editing
            Accessible.name: dialog.model ? dialog.model.assetLabel : ""
            onActivated: index => dialog.model.selectAsset(index)
        }
        AppButton {
            Layout.fillWidth: true
            flat: true
            text: dialog.model ? dialog.model.dayText : ""
            Accessible.name: text
            onClicked: datePopup.open()
        }
        TextField {
            placeholderTextColor: Theme.onSurfaceVariant
            Layout.fillWidth: true
            placeholderText: dialog.model ? dialog.model.closeLabel : ""
            Accessible.name: placeholderText
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            text: dialog.model ? dialog.model.closeText : ""
            onTextEdited: dialog.model.closeText = text
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            TextField {
                placeholderTextColor: Theme.onSurfaceVariant
                Layout.fillWidth: true
                placeholderText: dialog.model ? dialog.model.currencyLabel : ""
                Accessible.name: placeholderText
                inputMethodHints: Qt.ImhUppercaseOnly
                text: dialog.model ? dialog.model.currency : ""
                onTextEdited: dialog.model.currency = text.toUpperCase()
            }
            TextField {
                placeholderTextColor: Theme.onSurfaceVariant
                Layout.fillWidth: true
                placeholderText: dialog.model ? dialog.model.sourceLabel : ""
                Accessible.name: placeholderText
                text: dialog.model ? dialog.model.source : ""
                onTextEdited: dialog.model.source = text
            }
        }
        Label {
            Layout.fillWidth: true
            visible: text.length > 0
            text: dialog.model ? dialog.model.errorMessage : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.errorText
        }
    }

    footer: DialogFooter {
        busy: dialog.model ? dialog.model.busy : false
        showDelete: dialog.model ? dialog.model.editing : false
        deleteText: dialog.model ? dialog.model.deleteLabel : ""
        cancelText: dialog.model ? dialog.model.cancelLabel : ""
        saveText: dialog.model ? dialog.model.saveLabel : ""
        onDeleteClicked: dialog.model.remove()
        onCancelClicked: dialog.model.cancel()
        onSaveClicked: dialog.model.save()
    }

    // A month grid between 1900 and 2100 with the current day selected.
    Popup {
        id: datePopup
        modal: true
        anchors.centerIn: parent
        contentItem: ColumnLayout {
            RowLayout {
                ToolButton {
                    Accessible.name: "‹"
                    contentItem: AppIcon { name: "chevron_left"; size: 20 }
                    onClicked: grid.month === 0 ? (grid.month = 11, grid.year = Math.max(1900, grid.year - 1)) : grid.month--
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: grid.title
                    textFormat: Text.PlainText
                }
                ToolButton {
                    Accessible.name: "›"
                    contentItem: AppIcon { name: "chevron_right"; size: 20 }
                    onClicked: grid.month === 11 ? (grid.month = 0, grid.year = Math.min(2100, grid.year + 1)) : grid.month++
                }
            }
            MonthGrid {
                id: grid
                month: dialog.model ? dialog.model.day.getMonth() : 0
                year: dialog.model ? dialog.model.day.getFullYear() : 2000
                onClicked: date => {
                    dialog.model.setDay(date)
                    datePopup.close()
                }
            }
        }
    }
}
