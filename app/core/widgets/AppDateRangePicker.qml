// A modal range of two days, each chosen with AppDatePicker, between
// minimumDate and maximumDate. picked(start, end) on confirm; cancelling or
// closing any other way changes nothing.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Theme

AppDialog {
    id: dialog

    property date minimumDate: new Date(1900, 0, 1)
    property date maximumDate: new Date()
    property date startDate: new Date()
    property date endDate: new Date()
    signal picked(date start, date end)

    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(420, (parent ? parent.width : 420) - 48)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    function dayText(d) { return Qt.formatDate(d, "yyyy-MM-dd") }

    Component { id: dayPicker; AppDatePicker { onClosed: destroy() } }

    contentItem: RowLayout {
        spacing: 8
        AppButton {
            objectName: "rangeStart"
            Layout.fillWidth: true
            text: dialog.dayText(dialog.startDate)
            Accessible.name: dialog.title + " " + text
            onClicked: {
                const d = dayPicker.createObject(dialog, { selectedDate: dialog.startDate,
                    minimumDate: dialog.minimumDate, maximumDate: dialog.endDate })
                d.picked.connect(day => dialog.startDate = day)
                d.open()
            }
        }
        Label { text: "\u2013"; textFormat: Text.PlainText; color: Theme.onSurface }
        AppButton {
            objectName: "rangeEnd"
            Layout.fillWidth: true
            text: dialog.dayText(dialog.endDate)
            Accessible.name: dialog.title + " " + text
            onClicked: {
                const d = dayPicker.createObject(dialog, { selectedDate: dialog.endDate,
                    minimumDate: dialog.startDate, maximumDate: dialog.maximumDate })
                d.picked.connect(day => dialog.endDate = day)
                d.open()
            }
        }
    }
    footer: DialogFooter {
        onCancelClicked: dialog.close()
        onSaveClicked: {
            dialog.picked(dialog.startDate, dialog.endDate)
            dialog.close()
        }
    }
}
