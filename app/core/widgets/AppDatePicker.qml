// A modal day picker: a month grid with month and year steps, between
// minimumDate and maximumDate. picked(date) on a tap; closing any other
// way changes nothing.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Theme

AppDialog {
    id: picker

    property date selectedDate: new Date()
    property date minimumDate: new Date(1900, 0, 1)
    property date maximumDate: new Date(2100, 0, 1)
    signal picked(date day)

    modal: true
    anchors.centerIn: parent
    padding: 12
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    property int shownMonth: selectedDate.getMonth()
    property int shownYear: selectedDate.getFullYear()

    onAboutToShow: {
        shownMonth = selectedDate.getMonth()
        shownYear = selectedDate.getFullYear()
    }

    function step(months) {
        let m = shownYear * 12 + shownMonth + months
        const lo = minimumDate.getFullYear() * 12 + minimumDate.getMonth()
        const hi = maximumDate.getFullYear() * 12 + maximumDate.getMonth()
        m = Math.max(lo, Math.min(hi, m))
        shownYear = Math.floor(m / 12)
        shownMonth = m % 12
    }
    function sameDay(a, b) {
        return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate()
    }
    function dayOnly(d) { return new Date(d.getFullYear(), d.getMonth(), d.getDate()) }
    function inRange(d) { return dayOnly(d) >= dayOnly(minimumDate) && dayOnly(d) <= dayOnly(maximumDate) }

    contentItem: ColumnLayout {
        spacing: 4
        RowLayout {
            Layout.fillWidth: true
            ToolButton {
                Accessible.name: L10n.activityFormPreviousMonth
                contentItem: AppIcon { name: "chevron_left"; size: 22 }
                onClicked: picker.step(-1)
                onPressAndHold: picker.step(-12)
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                font.bold: true
                color: Theme.onSurface
                text: grid.title
            }
            ToolButton {
                Accessible.name: L10n.activityFormNextMonth
                contentItem: AppIcon { name: "chevron_right"; size: 22 }
                onClicked: picker.step(1)
                onPressAndHold: picker.step(12)
            }
        }
        DayOfWeekRow {
            Layout.fillWidth: true
            locale: grid.locale
            delegate: Label {
                text: shortName
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                color: Theme.onSurfaceVariant
                font.pixelSize: 12
                required property string shortName
            }
        }
        MonthGrid {
            id: grid
            Layout.fillWidth: true
            implicitWidth: 7 * 40
            month: picker.shownMonth
            year: picker.shownYear
            locale: Qt.locale()
            delegate: Rectangle {
                id: cell
                required property var model
                // The grid's own dates are UTC midnights: build the local day.
                readonly property date day: new Date(model.year, model.month, model.day)
                readonly property bool selected: picker.sameDay(day, picker.selectedDate)
                readonly property bool usable: model.month === grid.month && picker.inRange(day)
                implicitWidth: 40
                implicitHeight: 36
                radius: 18
                color: selected ? Theme.primary : "transparent"
                border.width: model.today && !selected ? 1 : 0
                border.color: Theme.primary
                opacity: usable ? 1 : 0.3
                Accessible.role: Accessible.Button
                Accessible.name: day.toLocaleDateString(grid.locale, Locale.LongFormat)
                TapHandler {
                    enabled: cell.usable
                    onTapped: {
                        picker.picked(cell.day)
                        picker.close()
                    }
                }
                Label {
                    anchors.centerIn: parent
                    text: cell.model.day
                    textFormat: Text.PlainText
                    color: cell.selected ? Theme.onPrimary : Theme.onSurface
                }
            }
        }
        AppButton {
            Layout.alignment: Qt.AlignRight
            flat: true
            text: L10n.commonCancel
            onClicked: picker.close()
        }
    }
}
