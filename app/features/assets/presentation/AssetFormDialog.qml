// The asset form: search the providers as you type, pick a hit to fill the
// form, or fill it by hand; the view model validates and saves.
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
    // False when the opener (C++) disposes of the dialog itself.
    property bool destroyOnClose: true

    modal: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 520, 520)
    height: Math.min(parent ? parent.height - 32 : 720, implicitHeight)
    title: L10n.activityNewAsset
    closePolicy: model && model.saving ? Popup.NoAutoClose : Popup.CloseOnEscape
    onOpened: searchField.forceActiveFocus()
    onClosed: {
        if (dialog.model) dialog.model.close()
        if (destroyOnClose) dialog.destroy()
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
                id: searchField
                objectName: "assetSearchField"
                Layout.fillWidth: true
                label: L10n.assetsSearchLabel
                placeholderText: activeFocus || text.length > 0 ? L10n.assetsSearchHint : label
                value: dialog.model ? dialog.model.symbolText : ""
                error: dialog.model ? dialog.model.symbolError : ""
                font.capitalization: Font.AllUppercase
                inputMethodHints: Qt.ImhUppercaseOnly
                rightPadding: 44
                onEdited: text => dialog.model.editSymbol(text.toUpperCase())
                BusyIndicator {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 28; height: 28
                    running: dialog.model && dialog.model.searching
                    visible: running
                }
                ToolButton {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: dialog.model && !dialog.model.searching && searchField.text.length > 0
                    Accessible.name: L10n.assetsSearchClear
                    contentItem: AppIcon { name: "close"; size: 18 }
                    onClicked: dialog.model.clearSearch()
                }
            }

            Label {
                Layout.fillWidth: true
                visible: dialog.model && dialog.model.searchFailed
                text: L10n.assetsSearchFailed
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.errorText
            }
            Label {
                Layout.fillWidth: true
                visible: dialog.model && dialog.model.showNoResults
                text: L10n.assetsSearchNoResults
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.onSurfaceVariant
            }

            ColumnLayout {
                Layout.fillWidth: true
                visible: dialog.model && dialog.model.hitCount > 0
                spacing: 0
                AppButton {
                    Layout.alignment: Qt.AlignRight
                    flat: true
                    readonly property bool open: dialog.model && dialog.model.resultsExpanded
                    text: (open ? "▲ " : "▼ ") + (open ? L10n.commonCollapse : L10n.commonExpand)
                    Accessible.name: open ? L10n.commonCollapse : L10n.commonExpand
                    onClicked: dialog.model.toggleResults()
                }
                Repeater {
                    // At most ten hits.
                    model: dialog.model && dialog.model.resultsExpanded ? dialog.model.hits : null
                    delegate: ItemDelegate {
                        Layout.fillWidth: true
                        Accessible.name: model.title
                        onClicked: {
                            dialog.model.pickHit(index)
                            // The keyboard goes away with the search.
                            flick.forceActiveFocus()
                        }
                        contentItem: RowLayout {
                            spacing: 8
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Label {
                                    Layout.fillWidth: true
                                    text: model.title
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    color: Theme.onSurface
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: model.subtitle
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: 12
                                    color: Theme.onSurfaceVariant
                                }
                            }
                            BusyIndicator {
                                implicitWidth: 20; implicitHeight: 20
                                running: model.priceLoading
                                visible: running
                            }
                            Label {
                                visible: !model.priceLoading
                                text: model.priceText
                                textFormat: Text.PlainText
                                color: Theme.onSurface
                            }
                        }
                        Rectangle {
                            anchors.bottom: parent.bottom
                            width: parent.width; height: 1
                            color: Theme.outlineVariant
                        }
                    }
                }
            }

            Rectangle {
                objectName: "assetPickedBox"
                Layout.fillWidth: true
                visible: dialog.model && dialog.model.hasPick
                implicitHeight: pickedRow.implicitHeight + 24
                radius: 12
                color: Theme.surfaceContainer
                border.width: 1
                border.color: Theme.outlineVariant
                RowLayout {
                    id: pickedRow
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 8
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            text: dialog.model ? dialog.model.pickTitle : ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            font.weight: Font.DemiBold
                            color: Theme.onSurface
                        }
                        Label {
                            Layout.fillWidth: true
                            text: dialog.model ? dialog.model.pickSubtitle : ""
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.onSurfaceVariant
                        }
                    }
                    BusyIndicator {
                        implicitWidth: 20; implicitHeight: 20
                        running: dialog.model && dialog.model.pickLoading
                        visible: running
                    }
                    Label {
                        visible: dialog.model && !dialog.model.pickLoading
                        text: dialog.model ? dialog.model.pickPriceText : ""
                        textFormat: Text.PlainText
                        color: Theme.onSurface
                    }
                }
            }

            FormTextField {
                objectName: "assetNameField"
                Layout.fillWidth: true
                label: L10n.assetsName
                value: dialog.model ? dialog.model.name : ""
                error: dialog.model ? dialog.model.nameError : ""
                onEdited: text => dialog.model.name = text
            }

            AppComboBox {
                Layout.fillWidth: true
                model: dialog.model ? dialog.model.instrumentTypeLabels : []
                currentIndex: dialog.model ? dialog.model.instrumentTypeIndex : 0
                Accessible.name: L10n.assetsInstrumentType
                onActivated: index => dialog.model.selectInstrumentType(index)
            }

            SwitchRow {
                title: L10n.assetsAutoQuote
                subtitle: L10n.assetsAutoQuoteSubtitle
                isOn: dialog.model ? dialog.model.autoQuote : false
                onSwitched: value => dialog.model.autoQuote = value
            }
            SwitchRow {
                visible: dialog.model && dialog.model.advanced
                title: L10n.assetsAlternative
                subtitle: L10n.assetsAlternativeSubtitle
                isOn: dialog.model ? dialog.model.alternative : false
                onSwitched: value => dialog.model.alternative = value
            }

            ColumnLayout {
                Layout.fillWidth: true
                visible: dialog.model && dialog.model.advanced && dialog.model.alternative
                spacing: 14
                FormTextField {
                    Layout.fillWidth: true
                    label: L10n.assetsSubType
                    placeholderText: L10n.commonOptional
                    value: dialog.model ? dialog.model.subType : ""
                    onEdited: text => dialog.model.subType = text
                }
                FormTextField {
                    Layout.fillWidth: true
                    label: L10n.assetsPurchasePrice
                    inputMethodHints: Qt.ImhFormattedNumbersOnly
                    value: dialog.model ? dialog.model.purchasePriceText : ""
                    error: dialog.model ? dialog.model.purchasePriceError : ""
                    onEdited: text => dialog.model.purchasePriceText = text
                }
                DateRow {
                    title: L10n.assetsPurchaseDate
                    value: dialog.model ? dialog.model.purchaseDateText : ""
                    lastYear: 2100
                    onPicked: day => dialog.model.setPurchaseDate(day)
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                visible: dialog.model && dialog.model.isBond
                spacing: 14
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    FormTextField {
                        Layout.fillWidth: true
                        label: L10n.assetsCouponRate
                        inputMethodHints: Qt.ImhFormattedNumbersOnly
                        value: dialog.model ? dialog.model.couponRate : ""
                        onEdited: text => dialog.model.couponRate = text
                    }
                    FormTextField {
                        Layout.fillWidth: true
                        label: L10n.assetsFaceValue
                        inputMethodHints: Qt.ImhFormattedNumbersOnly
                        value: dialog.model ? dialog.model.faceValue : ""
                        onEdited: text => dialog.model.faceValue = text
                    }
                }
                DateRow {
                    title: L10n.assetsMaturityDate
                    value: dialog.model ? dialog.model.maturityDateText : ""
                    lastYear: 2200
                    onPicked: day => dialog.model.setMaturityDate(day)
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                visible: dialog.model && dialog.model.advanced
                spacing: 14
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    FormTextField {
                        Layout.fillWidth: true
                        label: L10n.assetsRiskCategory
                        value: dialog.model ? dialog.model.riskCategory : ""
                        onEdited: text => dialog.model.riskCategory = text
                    }
                    FormTextField {
                        Layout.fillWidth: true
                        label: L10n.assetsCustomGroup
                        value: dialog.model ? dialog.model.customGroup : ""
                        onEdited: text => dialog.model.customGroup = text
                    }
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
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                AppComboBox {
                    Layout.preferredWidth: 130
                    model: dialog.model ? dialog.model.currencyChoices : []
                    currentIndex: dialog.model ? dialog.model.currencyIndex : 0
                    Accessible.name: L10n.assetsQuoteCurrency
                    onActivated: index => dialog.model.selectCurrency(index)
                }
                FormTextField {
                    objectName: "assetPriceField"
                    Layout.fillWidth: true
                    label: L10n.assetsCurrentPrice
                    inputMethodHints: Qt.ImhFormattedNumbersOnly
                    value: dialog.model ? dialog.model.priceText : ""
                    error: dialog.model ? dialog.model.priceError : ""
                    onEdited: text => dialog.model.editPrice(text)
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                visible: dialog.model && dialog.model.advanced
                spacing: 14
                FormTextField {
                    Layout.fillWidth: true
                    label: L10n.assetsIsin
                    font.capitalization: Font.AllUppercase
                    value: dialog.model ? dialog.model.isin : ""
                    onEdited: text => dialog.model.isin = text.toUpperCase()
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    FormTextField {
                        Layout.fillWidth: true
                        label: L10n.assetsCusip
                        font.capitalization: Font.AllUppercase
                        value: dialog.model ? dialog.model.cusip : ""
                        onEdited: text => dialog.model.cusip = text.toUpperCase()
                    }
                    FormTextField {
                        Layout.fillWidth: true
                        label: L10n.assetsFigi
                        font.capitalization: Font.AllUppercase
                        value: dialog.model ? dialog.model.figi : ""
                        onEdited: text => dialog.model.figi = text.toUpperCase()
                    }
                }
                FormTextField {
                    Layout.fillWidth: true
                    label: L10n.assetsOccSymbol
                    font.capitalization: Font.AllUppercase
                    value: dialog.model ? dialog.model.occSymbol : ""
                    onEdited: text => dialog.model.occSymbol = text.toUpperCase()
                }
            }
            Item { implicitHeight: 4 }
        }
    }

    footer: DialogFooter {
        busy: dialog.model ? dialog.model.saving : false
        saveObjectName: "assetSaveButton"
        onCancelClicked: dialog.model.cancel()
        onSaveClicked: dialog.model.save()
    }
}
