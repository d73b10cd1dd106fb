// Adds or edits one position or cash / liability balance of a holdings
// snapshot; the view model validates and writes.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets

AppDialog {
    id: dialog

    // A HoldingEntryViewModel.
    property var model

    objectName: "HoldingEntryDialog"
    parent: Overlay.overlay
    modal: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 440, 440)
    title: model ? model.title : ""
    closePolicy: model && model.busy ? Popup.NoAutoClose : Popup.CloseOnEscape
    // Set once the model finished (it is gone after that).
    property bool finished: false
    onClosed: {
        // Dismissed: the same as Cancel.
        if (!finished && model) model.cancel()
        destroy()
    }

    Connections {
        target: dialog.model
        function onFinished(saved) {
            dialog.finished = true
            dialog.close()
        }
    }

    component FieldLabel: Label {
        Layout.fillWidth: true
        font.pixelSize: 12
        textFormat: Text.PlainText
        color: Theme.onSurfaceVariant
    }

    contentItem: Flickable {
        clip: true
        contentHeight: form.implicitHeight
        implicitHeight: Math.min(form.implicitHeight, (dialog.parent ? dialog.parent.height : 700) - 200)
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: form
            width: parent.width
            spacing: 8

            FieldLabel { visible: dialog.model && dialog.model.chooseAccount; text: L10n.activityFormAccount }
            AppComboBox {
                objectName: "holdingsEntryAccount"
                Layout.fillWidth: true
                visible: dialog.model && dialog.model.chooseAccount
                model: dialog.model ? dialog.model.accountLabels : []
                currentIndex: dialog.model ? dialog.model.accountIndex : -1
                Accessible.name: L10n.activityFormAccount
                onActivated: index => dialog.model.accountIndex = index
            }

            ItemDelegate {
                objectName: "holdingsEntryDate"
                Layout.fillWidth: true
                visible: dialog.model && dialog.model.showDate
                Accessible.name: L10n.holdingsDate + " " + (dialog.model ? dialog.model.dateText : "")
                onClicked: datePicker.open()
                contentItem: RowLayout {
                    spacing: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label { text: L10n.holdingsDate; textFormat: Text.PlainText; color: Theme.onSurface }
                        Label {
                            text: dialog.model ? dialog.model.dateText : ""
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.onSurfaceVariant
                        }
                    }
                    AppIcon { name: "calendar_today"; size: 20; color: Theme.onSurfaceVariant }
                }
            }

            FieldLabel { text: L10n.holdingsEntryKind }
            AppComboBox {
                objectName: "holdingsEntryKind"
                Layout.fillWidth: true
                enabled: dialog.model && !dialog.model.editing
                model: dialog.model ? dialog.model.kindLabels : []
                currentIndex: dialog.model ? dialog.model.kindIndex : 0
                Accessible.name: L10n.holdingsEntryKind
                onActivated: index => dialog.model.kindIndex = index
            }

            FieldLabel { visible: dialog.model && dialog.model.isPosition; text: L10n.commonAsset }
            AppComboBox {
                objectName: "holdingsEntryAsset"
                Layout.fillWidth: true
                visible: dialog.model && dialog.model.isPosition
                model: dialog.model ? dialog.model.assetLabels : []
                currentIndex: dialog.model ? dialog.model.assetIndex : -1
                Accessible.name: L10n.commonAsset
                onActivated: index => dialog.model.assetIndex = index
            }
            AppTextField {
                objectName: "holdingsEntryQuantity"
                Layout.fillWidth: true
                visible: dialog.model && dialog.model.isPosition
                label: L10n.activityFormQuantity
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                text: dialog.model ? dialog.model.quantityText : ""
                onTextEdited: dialog.model.quantityText = text
            }
            AppTextField {
                objectName: "holdingsEntryCostBasis"
                Layout.fillWidth: true
                visible: dialog.model && dialog.model.isPosition
                label: L10n.holdingsCostBasis
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                text: dialog.model ? dialog.model.costBasisText : ""
                onTextEdited: dialog.model.costBasisText = text
            }
            AppTextField {
                objectName: "holdingsEntryAmount"
                Layout.fillWidth: true
                visible: dialog.model && !dialog.model.isPosition
                label: L10n.holdingsAmount
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                text: dialog.model ? dialog.model.amountText : ""
                onTextEdited: dialog.model.amountText = text
            }
            AppTextField {
                objectName: "holdingsEntryLabel"
                Layout.fillWidth: true
                visible: dialog.model && !dialog.model.isPosition
                label: L10n.activityChargeLabel
                placeholderText: L10n.commonOptional
                text: dialog.model ? dialog.model.labelText : ""
                onTextEdited: dialog.model.labelText = text
            }

            FieldLabel { text: L10n.commonCurrency }
            AppComboBox {
                objectName: "holdingsEntryCurrency"
                Layout.fillWidth: true
                enabled: dialog.model && dialog.model.currencyEnabled
                model: dialog.model ? dialog.model.currencies : []
                currentIndex: dialog.model ? dialog.model.currencyIndex : -1
                Accessible.name: L10n.commonCurrency
                onActivated: index => dialog.model.currencyIndex = index
            }
        }
    }

    footer: DialogFooter {
        saveObjectName: "holdingsEntrySave"
        busy: dialog.model ? dialog.model.busy : false
        onCancelClicked: dialog.model.cancel()
        onSaveClicked: dialog.model.save()
    }

    AppDatePicker {
        id: datePicker
        parent: Overlay.overlay
        selectedDate: dialog.model ? dialog.model.date : new Date()
        minimumDate: new Date(1990, 0, 1)
        maximumDate: new Date(2100, 0, 1)
        onPicked: day => dialog.model.setDate(day)
    }
}
