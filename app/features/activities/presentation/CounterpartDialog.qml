// Drafts the opposite leg; nothing is written until the form is saved.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Theme
import Cindral.Widgets

AppDialog {
    id: dialog

    property var model

    modal: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 480, 480)
    title: L10n.activityPairCreate
    onClosed: destroy()

    Connections {
        target: dialog.model
        function onFinished(saved) { dialog.close() }
    }

    Component { id: datePicker; AppDatePicker { onClosed: destroy() } }

    contentItem: Flickable {
        implicitHeight: Math.min(column.implicitHeight, 480)
        contentHeight: column.implicitHeight
        clip: true
        ColumnLayout {
            id: column
            width: parent.width
            spacing: 12
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                AppIcon { name: dialog.model ? dialog.model.typeIcon : ""; size: 24 }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Label {
                        text: dialog.model ? dialog.model.typeLabel : ""
                        textFormat: Text.PlainText
                        color: Theme.onSurface
                        font.bold: true
                    }
                    Label {
                        Layout.fillWidth: true
                        text: L10n.activityPairCreateHint
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.onSurfaceVariant
                        font.pixelSize: 12
                    }
                }
            }
            AppComboBox {
                Layout.fillWidth: true
                model: dialog.model ? dialog.model.accountLabels : []
                currentIndex: dialog.model ? dialog.model.accountIndex : -1
                Accessible.name: L10n.activityFormCounterpartAccount
                onActivated: index => dialog.model.selectAccount(index)
            }
            ColumnLayout {
                Layout.fillWidth: true
                visible: dialog.model && dialog.model.assetVisible
                spacing: 2
                AppComboBox {
                    Layout.fillWidth: true
                    model: dialog.model ? dialog.model.assetLabels : []
                    currentIndex: dialog.model ? dialog.model.assetIndex : 0
                    Accessible.name: L10n.activityFormCounterpartAsset
                    onActivated: index => dialog.model.selectAsset(index)
                }
                Label {
                    visible: text.length > 0
                    text: dialog.model ? dialog.model.assetError : ""
                    textFormat: Text.PlainText
                    color: Theme.errorText
                    font.pixelSize: 12
                    leftPadding: 14
                }
            }
            ItemDelegate {
                Layout.fillWidth: true
                Accessible.name: L10n.commonDate
                contentItem: RowLayout {
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Label { text: L10n.commonDate; textFormat: Text.PlainText; color: Theme.onSurface }
                        Label {
                            text: dialog.model ? dialog.model.dayText : ""
                            textFormat: Text.PlainText
                            color: Theme.onSurfaceVariant
                            font.pixelSize: 12
                        }
                    }
                    AppIcon { name: "event"; size: 22 }
                }
                onClicked: {
                    const d = datePicker.createObject(dialog, { selectedDate: dialog.model.day })
                    d.picked.connect(day => dialog.model.setDay(day))
                    d.open()
                }
            }
            AppTextField {
                Layout.fillWidth: true
                label: dialog.model ? dialog.model.amountLabel : ""
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                text: dialog.model ? dialog.model.amount : ""
                onTextEdited: dialog.model.amount = text
            }
            AppTextField {
                Layout.fillWidth: true
                label: L10n.activityFormCounterpartQuantity + " (" + L10n.commonOptional + ")"
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                text: dialog.model ? dialog.model.quantity : ""
                onTextEdited: dialog.model.quantity = text
            }
            AppTextField {
                Layout.fillWidth: true
                label: L10n.activityFormNotes + " (" + L10n.commonOptional + ")"
                text: dialog.model ? dialog.model.notes : ""
                onTextEdited: dialog.model.notes = text
            }
        }
    }

    footer: DialogFooter {
        onCancelClicked: dialog.model.cancel()
        onSaveClicked: dialog.model.save()
    }
}
