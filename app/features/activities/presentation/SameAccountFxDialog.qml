// Exchanges cash between two currencies inside one account.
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
    // Called once with true (exchange written) or false.
    property var done: null
    property bool reported: false

    modal: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 480, 480)
    title: L10n.fxWizardTitle
    closePolicy: model && model.saving ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: {
        report(false)
        destroy()
    }

    function report(saved) {
        if (reported) return
        reported = true
        if (done) done(saved)
    }

    Connections {
        target: dialog.model
        function onMessage(text, isError) { AppSnackbar.show(text, isError) }
        function onFinished(saved) {
            dialog.report(saved)
            dialog.close()
        }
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
            AppComboBox {
                Layout.fillWidth: true
                model: dialog.model ? dialog.model.accountLabels : []
                currentIndex: dialog.model ? dialog.model.accountIndex : 0
                Accessible.name: L10n.activityFormAccount
                onActivated: index => dialog.model.selectAccount(index)
            }
            ItemDelegate {
                Layout.fillWidth: true
                Accessible.name: L10n.commonDate + " " + (dialog.model ? dialog.model.dateText : "")
                contentItem: RowLayout {
                    spacing: 12
                    AppIcon { name: "event"; size: 22 }
                    Label {
                        Layout.fillWidth: true
                        text: dialog.model ? dialog.model.dateText : ""
                        textFormat: Text.PlainText
                        color: Theme.onSurface
                    }
                }
                onClicked: {
                    const d = datePicker.createObject(dialog, { selectedDate: dialog.model.day })
                    d.picked.connect(day => dialog.model.setDay(day))
                    d.open()
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                AppTextField {
                    objectName: "fx_from_currency"
                    Layout.fillWidth: true
                    label: L10n.fxWizardFromCurrency
                    inputMethodHints: Qt.ImhUppercaseOnly
                    text: dialog.model ? dialog.model.fromCurrency : ""
                    onTextEdited: dialog.model.fromCurrency = text
                }
                AppIcon { name: "arrow_forward"; size: 20; color: Theme.onSurfaceVariant }
                AppTextField {
                    objectName: "fx_to_currency"
                    Layout.fillWidth: true
                    label: L10n.fxWizardToCurrency
                    inputMethodHints: Qt.ImhUppercaseOnly
                    text: dialog.model ? dialog.model.toCurrency : ""
                    onTextEdited: dialog.model.toCurrency = text
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                AppTextField {
                    objectName: "fx_from_amount"
                    Layout.fillWidth: true
                    label: L10n.fxWizardFromAmount
                    inputMethodHints: Qt.ImhFormattedNumbersOnly
                    text: dialog.model ? dialog.model.fromAmount : ""
                    onTextEdited: dialog.model.fromAmount = text
                }
                AppTextField {
                    objectName: "fx_to_amount"
                    Layout.fillWidth: true
                    label: L10n.fxWizardToAmount
                    inputMethodHints: Qt.ImhFormattedNumbersOnly
                    text: dialog.model ? dialog.model.toAmount : ""
                    onTextEdited: dialog.model.toAmount = text
                }
            }
            Label {
                objectName: "fx_rate"
                visible: text.length > 0
                text: dialog.model ? dialog.model.rateText : ""
                textFormat: Text.PlainText
                color: Theme.onSurfaceVariant
                font.pixelSize: 12
            }
        }
    }

    footer: DialogFooter {
        busy: dialog.model ? dialog.model.saving : false
        onCancelClicked: dialog.model.cancel()
        onSaveClicked: dialog.model.save()
    }
}
