// Creates or edits one account. Most fields show only with the advanced
// account fields; the form validates when saving.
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

    objectName: "AccountFormDialog"
    modal: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 460, 460)
    height: Math.min(parent ? parent.height - 32 : 640, implicitHeight)
    title: model ? model.title : ""
    closePolicy: model && model.busy ? Popup.NoAutoClose : Popup.CloseOnEscape
    onClosed: destroy()
    Component.onCompleted: if (model && !model.editing) nameField.field.forceActiveFocus()

    Connections {
        target: dialog.model
        function onFinished(saved) { dialog.close() }
    }

    contentItem: Flickable {
        clip: true
        contentHeight: form.implicitHeight
        implicitHeight: form.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: form
            width: parent.width
            spacing: 12

            LabeledTextField {
                id: nameField
                field.objectName: "accountsName"
                Layout.fillWidth: true
                label: L10n.accountsName
                text: dialog.model ? dialog.model.name : ""
                onTextEdited: dialog.model.name = text
            }
            FieldError { text: dialog.model ? dialog.model.nameError : "" }

            LabeledComboBox {
                combo.objectName: "accountsPlatform"
                Layout.fillWidth: true
                visible: dialog.model && dialog.model.advanced
                label: L10n.accountsPlatform
                model: dialog.model ? dialog.model.platformLabels : []
                currentIndex: dialog.model ? dialog.model.platformIndex : 0
                onActivated: index => dialog.model.platformIndex = index
            }
            Repeater {
                model: dialog.model && dialog.model.advanced ? [
                    { key: "accountNumber", label: L10n.accountsNumber },
                    { key: "provider", label: L10n.accountsProvider },
                    { key: "providerAccountId", label: L10n.accountsProviderAccountId }
                ] : []
                LabeledTextField {
                    Layout.fillWidth: true
                    label: modelData.label
                    hint: L10n.commonOptional
                    text: dialog.model ? dialog.model[modelData.key] : ""
                    onTextEdited: dialog.model[modelData.key] = text
                }
            }
            LabeledComboBox {
                Layout.fillWidth: true
                visible: dialog.model && dialog.model.advanced
                label: L10n.accountsType
                model: dialog.model ? dialog.model.typeLabels : []
                currentIndex: dialog.model ? dialog.model.typeIndex : 0
                onActivated: index => dialog.model.typeIndex = index
            }
            LabeledComboBox {
                combo.objectName: "accountsCurrency"
                Layout.fillWidth: true
                label: L10n.commonCurrency
                model: dialog.model ? dialog.model.currencyChoices : []
                currentIndex: dialog.model ? dialog.model.currencyIndex : 0
                onActivated: index => dialog.model.currencyIndex = index
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Label {
                    text: L10n.accountsHistoricalPnl
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.weight: Font.Bold
                    color: Theme.onSurface
                }
                Label {
                    Layout.fillWidth: true
                    text: L10n.accountsHistoricalPnlHint
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: Theme.onSurfaceVariant
                }
            }
            LabeledTextField {
                Layout.fillWidth: true
                field.objectName: "accounts_historical_profit"
                label: L10n.accountsHistoricalProfit
                hint: L10n.commonOptional
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                suffix: dialog.model ? dialog.model.currency : ""
                text: dialog.model ? dialog.model.historicalProfit : ""
                onTextEdited: dialog.model.historicalProfit = text
            }
            FieldError { text: dialog.model ? dialog.model.profitError : "" }
            LabeledTextField {
                Layout.fillWidth: true
                field.objectName: "accounts_historical_loss"
                label: L10n.accountsHistoricalLoss
                hint: L10n.commonOptional
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                suffix: dialog.model ? dialog.model.currency : ""
                text: dialog.model ? dialog.model.historicalLoss : ""
                onTextEdited: dialog.model.historicalLoss = text
            }
            FieldError { text: dialog.model ? dialog.model.lossError : "" }
            Label {
                objectName: "accountsHistoricalTotal"
                Layout.fillWidth: true
                text: dialog.model ? dialog.model.totalText : ""
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: Theme.onSurface
            }

            LabeledComboBox {
                Layout.fillWidth: true
                visible: dialog.model && dialog.model.showAccounting
                label: L10n.accountsCostBasis
                model: dialog.model ? dialog.model.methodLabels : []
                currentIndex: dialog.model ? dialog.model.methodIndex : 0
                onActivated: index => dialog.model.methodIndex = index
            }
            LabeledComboBox {
                Layout.fillWidth: true
                visible: dialog.model && dialog.model.showAccounting
                label: L10n.accountsTrackingMode
                model: dialog.model ? dialog.model.trackingLabels : []
                currentIndex: dialog.model ? dialog.model.trackingIndex : 0
                onActivated: index => dialog.model.trackingIndex = index
            }
            Label {
                Layout.fillWidth: true
                visible: dialog.model && dialog.model.showAccounting
                text: L10n.accountsTrackingModeHint
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
            }
            AppButton {
                visible: dialog.model && dialog.model.showAccounting
                flat: true
                text: L10n.accountsAccountingSupport
                iconComponent: Component { AppIcon { name: "info_outline"; size: 18; color: Theme.primary } }
                onClicked: supportDialog.open()
            }
            LabeledComboBox {
                Layout.fillWidth: true
                visible: dialog.model && dialog.model.advanced
                label: L10n.accountsPortfolio
                model: dialog.model ? dialog.model.portfolioLabels : []
                currentIndex: dialog.model ? dialog.model.portfolioIndex : 0
                onActivated: index => dialog.model.portfolioIndex = index
            }
            LabeledTextField {
                Layout.fillWidth: true
                visible: dialog.model && dialog.model.advanced
                label: L10n.accountsGroup
                hint: L10n.commonOptional
                text: dialog.model ? dialog.model.groupName : ""
                onTextEdited: dialog.model.groupName = text
            }
        }
    }

    footer: DialogFooter {
        busy: dialog.model ? dialog.model.busy : false
        saveObjectName: "accountsFormSave"
        onCancelClicked: dialog.model.cancel()
        onSaveClicked: dialog.model.save()
    }

    AppDialog {
        id: supportDialog
        modal: true
        anchors.centerIn: parent
        width: Math.min(dialog.width, 420)
        title: L10n.accountsAccountingSupport
        Label {
            width: parent ? parent.width : implicitWidth
            text: L10n.accountsAccountingSupportBody
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
        footer: DialogFooter {
            showSave: false
            cancelText: L10n.commonClose
            onCancelClicked: supportDialog.close()
        }
    }
}
