// Records a new activity or edits or deletes one. Everything it shows and
// decides comes from ActivityFormViewModel; this file lays out and binds.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Theme
import Cindral.Widgets

AppPage {
    id: page

    property var viewModel
    // Given by the route; the view model already reads it from the match.
    property string activityId
    readonly property var vm: viewModel
    readonly property var pair: vm ? vm.pair : null
    // Opens the asset form: function(defaultCurrency, done(assetId)).
    property var assetFormHook: null

    objectName: "ActivityFormPage"
    pageTitle: vm ? vm.title : ""
    showBack: true
    onBackRequested: page.leave()

    function leave() { if (typeof appRouter !== "undefined") appRouter.pop() }

    actions: [
        AppButton {
            visible: page.vm && !page.vm.editing
            enabled: page.vm && !page.vm.busy
            flat: true
            text: L10n.mailParseContent
            Accessible.name: text
            ToolTip.visible: hovered
            ToolTip.text: L10n.mailManualParseTitle
            onClicked: if (typeof appRouter !== "undefined") appRouter.push("/settings/mail/parse")
        },
        ToolButton {
            visible: page.vm && page.vm.editing
            enabled: page.vm && !page.vm.busy
            Accessible.name: L10n.commonDelete
            ToolTip.visible: hovered
            ToolTip.text: L10n.commonDelete
            contentItem: AppIcon { name: "delete"; size: 24 }
            onClicked: AppDialogs.confirm(page.vm.deleteTitle(), page.vm.deleteMessage(), L10n.commonDelete, true,
                                          ok => { if (ok) page.vm.deleteActivity() })
        }
    ]

    Connections {
        target: page.vm
        function onMessage(text, isError) { AppSnackbar.show(text, isError) }
        function onFinished(result) {
            AppSnackbar.show(page.vm.resultMessage(result), false)
            page.leave()
        }
        function onAssetFormRequested(currency) {
            if (page.assetFormHook) page.assetFormHook(currency, id => page.vm.useCreatedAsset(id))
        }
    }
    Connections {
        target: page.pair
        function onSelectionReady() { page.openDialog(pairSelect, { pair: page.pair }) }
    }

    function openDialog(component, props) {
        const d = component.createObject(page, props)
        d.open()
        return d
    }

    Component { id: chargesEditor; ActivityChargesEditor {} }
    Component { id: pairSelect; PairSelectDialog {} }
    Component { id: counterpart; CounterpartDialog {} }
    Component { id: datePicker; AppDatePicker { onClosed: destroy() } }

    component FieldError: Label {
        property string error
        Layout.fillWidth: true
        visible: error.length > 0
        text: error
        textFormat: Text.PlainText
        color: Theme.errorText
        font.pixelSize: 12
        leftPadding: 14
    }

    component NumberField: ColumnLayout {
        id: nf
        property alias label: field.label
        property alias text: field.text
        property string error
        property string note
        property string placeholder
        property string key
        signal edited(string text)
        spacing: 2
        AppTextField {
            id: field
            objectName: nf.key
            Layout.fillWidth: true
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            onTextEdited: nf.edited(text)
        }
        FieldError { error: nf.error }
        Label {
            objectName: nf.key + "_note"
            Layout.fillWidth: true
            visible: nf.note.length > 0 && nf.error.length === 0
            text: nf.note
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.onSurfaceVariant
            font.pixelSize: 12
            leftPadding: 14
            Accessible.name: text
        }
    }

    Item {
        anchors.fill: parent

        BusyIndicator {
            anchors.centerIn: parent
            running: page.vm && (page.vm.pageState === "loadingAccounts" || page.vm.pageState === "loadingActivity")
            visible: running
        }
        ErrorState {
            anchors.fill: parent
            visible: page.vm && (page.vm.pageState === "accountsError" || page.vm.pageState === "notFound")
            message: L10n.commonUnexpectedError
        }
        EmptyState {
            anchors.fill: parent
            visible: page.vm && page.vm.pageState === "noAccounts"
            emptyTitle: L10n.activityNoAccountsTitle
            emptyMessage: L10n.activityNoAccountsMessage
            AppButton {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 48
                text: L10n.accountsAdd
                onClicked: if (typeof appRouter !== "undefined") appRouter.go("/settings/accounts")
            }
        }

        Flickable {
            id: flick
            anchors.fill: parent
            visible: page.vm && page.vm.pageState === "form"
            contentHeight: form.implicitHeight + 32 + page.navInset
            clip: true
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: form
                x: 16
                y: 8
                width: Math.min(flick.width - 32, 720)
                spacing: 12

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    AppComboBox {
                        objectName: "activity_account"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 3
                        model: page.vm ? page.vm.accountLabels : []
                        currentIndex: page.vm ? page.vm.accountIndex : -1
                        Accessible.name: L10n.activityFormAccount
                        onActivated: index => page.vm.selectAccount(index)
                    }
                    AppComboBox {
                        objectName: "activity_type"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 2
                        model: page.vm ? page.vm.typeLabels : []
                        currentIndex: page.vm ? page.vm.typeIndex : -1
                        Accessible.name: L10n.activityTypeLabel
                        onActivated: index => page.vm.selectType(index)
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    visible: page.vm && page.vm.subtypeVisible
                    spacing: 2
                    AppComboBox {
                        Layout.fillWidth: true
                        model: page.vm ? page.vm.subtypeLabels : []
                        currentIndex: page.vm ? page.vm.subtypeIndex : 0
                        Accessible.name: L10n.activitySubtype
                        onActivated: index => page.vm.selectSubtype(index)
                    }
                    Label {
                        text: L10n.activitySubtypeHint
                        textFormat: Text.PlainText
                        color: Theme.onSurfaceVariant
                        font.pixelSize: 12
                        leftPadding: 14
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    visible: page.vm && page.vm.advanced
                    spacing: 12
                    AppComboBox {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        model: page.vm ? page.vm.statusLabels : []
                        currentIndex: page.vm ? page.vm.statusIndex : 0
                        Accessible.name: L10n.activityFormStatus
                        onActivated: index => page.vm.selectStatus(index)
                    }
                    AppComboBox {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        model: page.vm ? page.vm.overrideLabels : []
                        currentIndex: page.vm ? page.vm.overrideIndex : 0
                        Accessible.name: L10n.activityOverride
                        ToolTip.visible: hovered
                        ToolTip.text: L10n.activityOverrideHint
                        onActivated: index => page.vm.selectOverride(index)
                    }
                }

                AppCard {
                    Layout.fillWidth: true
                    implicitHeight: 56
                    padding: 12
                    Accessible.role: Accessible.Button
                    activeFocusOnTab: true
                    Accessible.name: L10n.commonDate + " " + (page.vm ? page.vm.dayText : "")
                    RowLayout {
                        anchors.fill: parent
                        spacing: 12
                        AppIcon { name: "event"; size: 22 }
                        Label { text: L10n.commonDate; textFormat: Text.PlainText; color: Theme.onSurfaceVariant }
                        Label {
                            Layout.fillWidth: true
                            text: page.vm ? page.vm.dayText : ""
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignRight
                            color: Theme.onSurface
                        }
                    }
                    TapHandler {
                        onTapped: {
                            const d = page.openDialog(datePicker, { selectedDate: page.vm.day })
                            d.picked.connect(day => page.vm.setDay(day))
                        }
                    }
                }

                AppCard {
                    Layout.fillWidth: true
                    visible: page.vm && page.vm.advanced
                    implicitHeight: 56
                    padding: 8
                    Accessible.role: Accessible.Button
                    activeFocusOnTab: true
                    Accessible.name: L10n.activitySettlementDate
                    RowLayout {
                        anchors.fill: parent
                        spacing: 8
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            Label { text: L10n.activitySettlementDate; textFormat: Text.PlainText; color: Theme.onSurface }
                            Label {
                                text: page.vm ? page.vm.settlementText : ""
                                textFormat: Text.PlainText
                                color: Theme.onSurfaceVariant
                                font.pixelSize: 12
                            }
                        }
                        ToolButton {
                            visible: page.vm && page.vm.hasSettlement
                            Accessible.name: L10n.commonDelete
                            contentItem: AppIcon { name: "clear"; size: 20 }
                            onClicked: page.vm.clearSettlement()
                        }
                    }
                    TapHandler {
                        onTapped: {
                            const d = page.openDialog(datePicker, { selectedDate: page.vm.settlementDay })
                            d.picked.connect(day => page.vm.setSettlementDay(day))
                        }
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    visible: page.vm && page.vm.assetVisible
                    spacing: 2
                    AppComboBox {
                        objectName: "activity_asset"
                        Layout.fillWidth: true
                        model: page.vm ? page.vm.assetLabels : []
                        currentIndex: page.vm ? page.vm.assetIndex : 0
                        Accessible.name: L10n.activityAsset
                        onActivated: index => page.vm.selectAsset(index)
                    }
                    FieldError { error: page.vm ? page.vm.assetError : "" }
                    AppButton {
                        objectName: "activityNewAsset"
                        Layout.alignment: Qt.AlignRight
                        visible: page.vm && (page.vm.newAssetAvailable || page.assetFormHook !== null)
                        flat: true
                        text: "+ " + L10n.activityNewAsset
                        onClicked: page.vm.createAsset()
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    visible: page.vm && page.vm.quantityVisible
                    spacing: 12
                    NumberField {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignTop
                        key: "activity_quantity"
                        label: L10n.activityFormQuantity
                        text: page.vm ? page.vm.quantity : ""
                        error: page.vm ? page.vm.quantityError : ""
                        onEdited: t => page.vm.quantity = t
                    }
                    NumberField {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignTop
                        key: "activity_unit_price"
                        label: L10n.activityFormUnitPrice
                        text: page.vm ? page.vm.unitPrice : ""
                        error: page.vm ? page.vm.unitPriceError : ""
                        onEdited: t => page.vm.unitPrice = t
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    visible: page.vm && page.vm.splitVisible
                    spacing: 12
                    AppComboBox {
                        objectName: "activity_split_mode"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 2
                        Layout.alignment: Qt.AlignTop
                        model: [L10n.activitySplitModeSplit, L10n.activitySplitModeConsolidation]
                        currentIndex: page.vm ? page.vm.splitModeIndex : 0
                        Accessible.name: L10n.activitySplitMode
                        onActivated: index => page.vm.selectSplitMode(index)
                    }
                    NumberField {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 3
                        key: "activity_split_factor"
                        label: page.vm ? page.vm.splitFactorLabel : ""
                        text: page.vm ? page.vm.splitFactor : ""
                        error: page.vm ? page.vm.splitFactorError : ""
                        onEdited: t => page.vm.splitFactor = t
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    visible: page.vm && page.vm.feeVisible
                    spacing: 12
                    NumberField {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignTop
                        key: "activity_fee"
                        label: L10n.activityFormFee + " (" + L10n.commonOptional + ")"
                        text: page.vm ? page.vm.fee : ""
                        error: page.vm ? page.vm.feeError : ""
                        onEdited: t => page.vm.fee = t
                    }
                    NumberField {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignTop
                        key: "activity_amount"
                        label: L10n.activityTotalAmount
                        text: page.vm ? page.vm.amount : ""
                        error: page.vm ? page.vm.amountError : ""
                        note: page.vm ? page.vm.amountNote : ""
                        onEdited: t => page.vm.amount = t
                    }
                }

                NumberField {
                    Layout.fillWidth: true
                    visible: page.vm && page.vm.taxVisible
                    key: "activity_tax"
                    label: L10n.activityFormTax + " (" + L10n.commonOptional + ")"
                    text: page.vm ? page.vm.tax : ""
                    error: page.vm ? page.vm.taxError : ""
                    onEdited: t => page.vm.tax = t
                }

                AppCard {
                    Layout.fillWidth: true
                    visible: page.vm && page.vm.taxVisible
                    implicitHeight: chargesRow.implicitHeight + 24
                    padding: 12
                    Accessible.role: Accessible.Button
                    activeFocusOnTab: true
                    Accessible.name: L10n.activityFormCharges
                    RowLayout {
                        id: chargesRow
                        anchors.left: parent.left
                        anchors.right: parent.right
                        spacing: 12
                        AppIcon { name: "receipt_long"; size: 22 }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            Label { text: L10n.activityFormCharges; textFormat: Text.PlainText; color: Theme.onSurface }
                            Label {
                                Layout.fillWidth: true
                                text: page.vm ? page.vm.chargesText : ""
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                color: Theme.onSurfaceVariant
                                font.pixelSize: 12
                            }
                        }
                        AppIcon { name: "edit"; size: 20; color: Theme.onSurfaceVariant }
                    }
                    TapHandler { onTapped: page.openDialog(chargesEditor, { model: page.vm.editCharges() }) }
                }

                RowLayout {
                    Layout.fillWidth: true
                    visible: page.vm && page.vm.externalVisible
                    spacing: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Label { text: L10n.activityExternalTransfer; textFormat: Text.PlainText; color: Theme.onSurface }
                        Label {
                            Layout.fillWidth: true
                            text: L10n.activityExternalTransferHint
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Theme.onSurfaceVariant
                            font.pixelSize: 12
                        }
                    }
                    AppSwitch {
                        id: externalSwitch
                        objectName: "activity_external"
                        checked: page.vm ? page.vm.external : false
                        Accessible.name: L10n.activityExternalTransfer
                        onToggled: page.vm.external = checked
                    }
                }

                AppCard {
                    objectName: "activity_pair_tile"
                    Layout.fillWidth: true
                    visible: page.pair && page.pair.visible
                    implicitHeight: 64
                    padding: 8
                    Accessible.role: Accessible.Button
                    activeFocusOnTab: true
                    Accessible.name: L10n.activityPair
                    RowLayout {
                        anchors.fill: parent
                        spacing: 12
                        AppIcon { name: "link"; size: 22; Layout.leftMargin: 4 }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            Label { text: L10n.activityPair; textFormat: Text.PlainText; color: Theme.onSurface }
                            Label {
                                Layout.fillWidth: true
                                text: page.pair ? page.pair.subtitle : ""
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: Theme.onSurfaceVariant
                                font.pixelSize: 12
                            }
                        }
                        ToolButton {
                            visible: page.pair && !page.pair.hasPair && !page.pair.hasDraft
                            Accessible.name: L10n.activityPairCreate
                            ToolTip.visible: hovered
                            ToolTip.text: L10n.activityPairCreate
                            contentItem: AppIcon { name: "add_link"; size: 20 }
                            onClicked: page.openDialog(counterpart, { model: page.pair.createCounterpart() })
                        }
                        ToolButton {
                            visible: page.pair && page.pair.hasDraft && !page.pair.hasPair
                            Accessible.name: L10n.commonDelete
                            ToolTip.visible: hovered
                            ToolTip.text: L10n.commonDelete
                            contentItem: AppIcon { name: "close"; size: 20 }
                            onClicked: page.pair.dropDraft()
                        }
                        ToolButton {
                            visible: page.pair && page.pair.hasPair
                            Accessible.name: L10n.activityPairUnlink
                            ToolTip.visible: hovered
                            ToolTip.text: L10n.activityPairUnlink
                            contentItem: AppIcon { name: "link_off"; size: 20 }
                            onClicked: page.pair.unlink()
                        }
                        AppIcon { name: "chevron_right"; size: 20; color: Theme.onSurfaceVariant }
                    }
                    TapHandler { onTapped: page.pair.openSelection() }
                }

                TextArea {
                    placeholderTextColor: Theme.onSurfaceVariant
                    id: notesField
                    objectName: "activity_notes"
                    Layout.fillWidth: true
                    placeholderText: L10n.activityFormNotes + " (" + L10n.commonOptional + ")"
                    Accessible.name: L10n.activityFormNotes
                    wrapMode: TextEdit.Wrap
                    color: Theme.onSurface
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 14
                    bottomPadding: 14
                    text: page.vm ? page.vm.notes : ""
                    onTextChanged: if (page.vm && text !== page.vm.notes) page.vm.notes = text
                    background: Rectangle {
                        // Two lines at least.
                        implicitHeight: 72
                        radius: Theme.inputRadius
                        color: Qt.rgba(Theme.surfaceContainerHighest.r, Theme.surfaceContainerHighest.g,
                                       Theme.surfaceContainerHighest.b, 0.35)
                        border.width: notesField.activeFocus ? 1.5 : 0
                        border.color: Theme.primary
                    }
                }

                AppButton {
                    objectName: "activity_save"
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    highlighted: true
                    enabled: page.vm && !page.vm.busy
                    text: (page.vm && page.vm.busy ? "" : "✓  ") + L10n.activitySave
                    Accessible.name: L10n.activitySave
                    onClicked: page.vm.save()
                    BusyIndicator {
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.left: parent.left
                        anchors.leftMargin: 16
                        width: 18
                        height: 18
                        running: page.vm && page.vm.busy
                        visible: running
                    }
                }
            }
        }
    }
}
