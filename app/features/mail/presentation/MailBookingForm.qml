// The booking form under a reviewed mail: the template and trade choice,
// account, type, time, asset, the amounts and the save button.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets

Flickable {
    id: root
    objectName: "mailBookingForm"

    property var review
    property var form

    clip: true
    contentHeight: column.implicitHeight + 32
    ScrollBar.vertical: ScrollBar {}

    Label {
        visible: root.form && !root.form.hasAccounts
        anchors.centerIn: parent
        text: L10n.mailPleaseAddAccount
        textFormat: Text.PlainText
        color: Theme.onSurfaceVariant
    }

    ColumnLayout {
        id: column
        visible: root.form && root.form.hasAccounts
        x: 16
        y: 12
        width: Math.min(root.width - 32, 760)
        spacing: 10

        // The template and, with several trades, the trade.
        AppCard {
            Layout.fillWidth: true
            padding: 12
            ColumnLayout {
                width: parent.width
                spacing: 6
                // The choice goes under its label where a narrow window has
                // no room for its whole name beside it.
                GridLayout {
                    id: modelRow
                    Layout.fillWidth: true
                    readonly property bool oneRow: width >= 20 + modelLabel.implicitWidth + modelChoiceText.advanceWidth
                                                     + modelChoice.leftPadding + modelChoice.rightPadding + 2 * columnSpacing + 8
                    TextMetrics { id: modelChoiceText; font: modelChoice.font; text: modelChoice.displayText }
                    columns: oneRow ? 3 : 2
                    columnSpacing: 8
                    rowSpacing: 0
                    AppIcon { Layout.preferredWidth: 20; name: "auto_awesome"; size: 20; color: Theme.primary }
                    Label {
                        id: modelLabel
                        Layout.fillWidth: !modelRow.oneRow
                        text: L10n.mailCurrentModelLabel
                        textFormat: Text.PlainText
                        color: Theme.onSurface
                    }
                    AppComboBox {
                        id: modelChoice
                        objectName: "mailModelChoice"
                        Layout.fillWidth: true
                        Layout.columnSpan: modelRow.oneRow ? 1 : 2
                        flat: true
                        model: root.review ? root.review.modelLabels : []
                        currentIndex: root.review ? root.review.modelIndex : -1
                        Accessible.name: L10n.mailCurrentModelLabel
                        onActivated: (index) => root.review.reparse(index)
                        // Template names are the user's or a peer's text.
                        delegate: ItemDelegate {
                            id: modelEntry
                            required property int index
                            required property string modelData
                            width: ListView.view ? ListView.view.width : implicitWidth
                            highlighted: modelChoice.highlightedIndex === index
                            Accessible.name: modelData
                            contentItem: Label {
                                text: modelEntry.modelData
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: Theme.onSurface
                            }
                        }
                    }
                }
                RowLayout {
                    visible: root.review && root.review.tradeCount > 1
                    Layout.fillWidth: true
                    spacing: 8
                    Label {
                        Layout.fillWidth: true
                        text: root.review ? root.review.candidateText : ""
                        textFormat: Text.PlainText
                        color: Theme.onSurfaceVariant
                    }
                    AppComboBox {
                        objectName: "mailTradeChoice"
                        flat: true
                        model: root.review ? root.review.candidateLabels : []
                        currentIndex: root.review ? root.review.tradeIndex : 0
                        Accessible.name: root.review ? root.review.candidateText : ""
                        onActivated: (index) => root.review.selectTrade(index)
                    }
                }
            }
        }

        GridLayout {
            Layout.fillWidth: true
            columns: root.width > 520 ? 2 : 1
            columnSpacing: 10
            rowSpacing: 10

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label { text: L10n.importLabelAccount; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.onSurfaceVariant }
                AppComboBox {
                    Layout.fillWidth: true
                    model: root.form ? root.form.accountLabels : []
                    currentIndex: root.form ? root.form.accountIndex : -1
                    displayText: currentIndex < 0 ? L10n.mailSelectAccountError : currentText
                    Accessible.name: L10n.importLabelAccount
                    onActivated: (index) => root.form.accountIndex = index
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label { text: L10n.mailActivityType; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.onSurfaceVariant }
                AppComboBox {
                    Layout.fillWidth: true
                    model: root.form ? root.form.typeLabels : []
                    currentIndex: root.form ? root.form.typeIndex : -1
                    Accessible.name: L10n.mailActivityType
                    onActivated: (index) => root.form.typeIndex = index
                }
            }
        }

        AppListRowCard {
            Layout.fillWidth: true
            implicitHeight: 60
            implicitWidth: 240
            MouseArea {
                anchors.fill: parent
                Accessible.role: Accessible.Button
                activeFocusOnTab: true
                Accessible.name: L10n.mailTradeTime
                onClicked: {
                    const parts = root.form.dateText.split(" ")[0].split("-")
                    datePicker.selectedDate = new Date(parseInt(parts[0]), parseInt(parts[1]) - 1, parseInt(parts[2]))
                    datePicker.open()
                }
            }
            AppIcon {
                id: eventIcon
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                name: "event"
                size: 22
            }
            Column {
                anchors.left: eventIcon.right
                anchors.leftMargin: 12
                anchors.right: chevron.left
                anchors.verticalCenter: parent.verticalCenter
                Label { text: L10n.mailTradeTime; textFormat: Text.PlainText; color: Theme.onSurface }
                Label {
                    text: root.form ? root.form.dateText : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.onSurfaceVariant
                }
            }
            AppIcon {
                id: chevron
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron_right"
                size: 22
                color: Theme.onSurfaceVariant
            }
        }

        ColumnLayout {
            visible: root.form && root.form.showsAsset
            Layout.fillWidth: true
            spacing: 2
            Label { text: L10n.mailAsset; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.onSurfaceVariant }
            AppComboBox {
                Layout.fillWidth: true
                model: root.form ? root.form.assetLabels : []
                currentIndex: root.form ? root.form.assetIndex : 0
                Accessible.name: L10n.mailAsset
                onActivated: (index) => root.form.assetIndex = index
            }
            RowLayout {
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: root.form ? root.form.detectedSymbolText : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    color: Theme.onSurfaceVariant
                }
                AppButton {
                    flat: true
                    text: "+ " + L10n.mailNewAsset
                    Accessible.name: L10n.mailNewAsset
                    onClicked: root.review.createAsset()
                }
            }
        }

        GridLayout {
            Layout.fillWidth: true
            columns: 2
            columnSpacing: 10
            rowSpacing: 10
            AppTextField {
                Layout.fillWidth: true
                label: L10n.importLabelQuantity
                text: root.form ? root.form.quantity : ""
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                onTextEdited: root.form.quantity = text
            }
            AppTextField {
                Layout.fillWidth: true
                label: L10n.importLabelPrice
                text: root.form ? root.form.price : ""
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                onTextEdited: root.form.price = text
            }
            AppTextField {
                Layout.fillWidth: true
                label: L10n.mailFee
                text: root.form ? root.form.fee : ""
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                onTextEdited: root.form.fee = text
            }
            AppTextField {
                Layout.fillWidth: true
                label: root.form ? root.form.amountLabel : L10n.mailAmount
                text: root.form ? root.form.amount : ""
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                onTextEdited: root.form.amount = text
            }
        }

        AppTextField {
            Layout.fillWidth: true
            label: L10n.mailNotes
            text: root.form ? root.form.notes : ""
            onTextEdited: root.form.notes = text
        }

        GridLayout {
            visible: root.form && root.form.advancedFields
            Layout.fillWidth: true
            columns: 2
            columnSpacing: 10
            AppTextField {
                Layout.fillWidth: true
                label: L10n.mailTax
                text: root.form ? root.form.tax : ""
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                onTextEdited: root.form.tax = text
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label { text: L10n.mailStatus; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.onSurfaceVariant }
                AppComboBox {
                    Layout.fillWidth: true
                    model: root.form ? root.form.statusLabels : []
                    currentIndex: root.form ? root.form.statusIndex : 0
                    Accessible.name: L10n.mailStatus
                    onActivated: (index) => root.form.statusIndex = index
                }
            }
        }

        AppButton {
            objectName: "mailSave"
            Layout.fillWidth: true
            Layout.topMargin: 6
            highlighted: true
            enabled: root.review && !root.review.saving
            text: root.review && root.review.saving ? "…" : (root.review ? "✓  " + root.review.saveLabel : "")
            Accessible.name: root.review ? root.review.saveLabel : ""
            onClicked: root.review.save()
        }
    }

    AppDatePicker {
        id: datePicker
        parent: Overlay.overlay
        onPicked: (day) => root.form.pickDate(day)
    }
}
