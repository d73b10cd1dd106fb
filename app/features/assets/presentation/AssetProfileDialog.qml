// One asset's profile fields, option data and taxonomy categories.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets

AppDialog {
    id: dialog

    property QtObject model

    modal: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 508, 508)
    height: Math.min(parent ? parent.height - 32 : 720, implicitHeight)
    title: model ? model.title : ""
    closePolicy: model && model.saving ? Popup.NoAutoClose : Popup.CloseOnEscape
    onClosed: {
        if (dialog.model) dialog.model.close()
        dialog.destroy()
    }

    Connections {
        target: dialog.model
        function onFinished(saved) { if (dialog.opened) dialog.close() }
        function onErrorShown(message) { AppSnackbar.show(message, true) }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: form.implicitHeight
        implicitHeight: form.implicitHeight
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: form
            width: flick.width
            spacing: 14

            FormTextField {
                objectName: "profileClassField"
                Layout.fillWidth: true
                label: L10n.taxonomyKindAssetClass
                value: dialog.model ? dialog.model.assetClass : ""
                onEdited: text => dialog.model.assetClass = text
            }
            FormTextField {
                Layout.fillWidth: true
                label: L10n.taxonomyKindSector
                value: dialog.model ? dialog.model.sector : ""
                onEdited: text => dialog.model.sector = text
            }
            FormTextField {
                Layout.fillWidth: true
                label: L10n.assetsCountry
                value: dialog.model ? dialog.model.country : ""
                onEdited: text => dialog.model.country = text
            }
            Label {
                visible: taxonomyRepeater.count > 0
                text: L10n.taxonomySection
                textFormat: Text.PlainText
                font.weight: Font.DemiBold
                color: Theme.onSurface
            }
            Repeater {
                id: taxonomyRepeater
                model: dialog.model ? dialog.model.taxonomySelectors : []
                delegate: ColumnLayout {
                    required property var modelData
                    required property int index
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        text: modelData.label
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.onSurfaceVariant
                    }
                    AppComboBox {
                        Layout.fillWidth: true
                        model: modelData.options
                        currentIndex: modelData.index
                        Accessible.name: modelData.label
                        onActivated: option => dialog.model.selectTaxonomyCategory(index, option)
                    }
                }
            }
            FormTextField {
                Layout.fillWidth: true
                label: L10n.assetsIsin
                value: dialog.model ? dialog.model.isin : ""
                onEdited: text => dialog.model.isin = text
            }
            SwitchRow {
                title: L10n.assetsAlternative
                subtitle: L10n.assetsAlternativeSubtitle
                isOn: dialog.model ? dialog.model.alternative : false
                onSwitched: value => dialog.model.alternative = value
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label { text: L10n.assetsOptionType; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.onSurfaceVariant }
                AppComboBox {
                    Layout.fillWidth: true
                    model: [L10n.assetsOptionCall, L10n.assetsOptionPut]
                    currentIndex: dialog.model ? dialog.model.optionTypeIndex : -1
                    Accessible.name: L10n.assetsOptionType
                    onActivated: index => dialog.model.selectOptionType(index)
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label { text: L10n.assetsUnderlyingAsset; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.onSurfaceVariant }
                AppComboBox {
                    Layout.fillWidth: true
                    model: dialog.model ? dialog.model.underlyingLabels : []
                    currentIndex: dialog.model ? dialog.model.underlyingIndex : 0
                    Accessible.name: L10n.assetsUnderlyingAsset
                    onActivated: index => dialog.model.selectUnderlying(index)
                }
            }
            FormTextField {
                Layout.fillWidth: true
                label: L10n.assetsStrike
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                value: dialog.model ? dialog.model.strike : ""
                onEdited: text => dialog.model.strike = text
            }
            DateRow {
                title: L10n.assetsExpiry
                value: dialog.model ? dialog.model.expiryText : ""
                shown: dialog.model ? dialog.model.expiryShown : new Date()
                firstYear: 1990
                lastYear: 2100
                onPicked: day => dialog.model.setExpiry(day)
            }
            FormTextField {
                Layout.fillWidth: true
                label: L10n.assetsContractMultiplier
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                value: dialog.model ? dialog.model.multiplier : ""
                onEdited: text => dialog.model.multiplier = text
            }
            Item { implicitHeight: 4 }
        }
    }

    footer: DialogFooter {
        busy: dialog.model ? dialog.model.saving : false
        onCancelClicked: dialog.model.cancel()
        onSaveClicked: dialog.model.save()
    }
}
