// A row with a date (or its placeholder) that opens a month grid.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.Theme
import Cindral.Widgets

ItemDelegate {
    id: row

    property string title
    property string value
    property date shown: new Date()
    property int firstYear: 1900
    property int lastYear: 2100
    signal picked(date day)

    Layout.fillWidth: true
    Accessible.name: title + " " + value
    leftPadding: 4
    onClicked: picker.open()
    contentItem: RowLayout {
        spacing: 12
        AppIcon { name: "event"; size: 20 }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label { text: row.title; textFormat: Text.PlainText; color: Theme.onSurface }
            Label { text: row.value; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.onSurfaceVariant }
        }
    }
    DatePickerPopup {
        id: picker
        parent: Overlay.overlay
        shown: row.shown
        firstYear: row.firstYear
        lastYear: row.lastYear
        onPicked: day => row.picked(day)
    }
}
