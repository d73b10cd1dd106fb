// A month grid between two dates; picked(date) with the tapped day.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.Theme
import Cindral.Widgets

Popup {
    id: popup

    property date shown: new Date()
    property int firstYear: 1900
    property int lastYear: 2100
    signal picked(date day)

    modal: true
    anchors.centerIn: parent
    background: Rectangle { color: Theme.surface; radius: 12; border.width: 1; border.color: Theme.outlineVariant }
    contentItem: ColumnLayout {
        RowLayout {
            ToolButton {
                Accessible.name: "‹"
                contentItem: AppIcon { name: "chevron_left"; size: 20 }
                onClicked: grid.month === 0 ? (grid.month = 11, grid.year = Math.max(popup.firstYear, grid.year - 1)) : grid.month--
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: grid.title
                textFormat: Text.PlainText
                color: Theme.onSurface
            }
            ToolButton {
                Accessible.name: "›"
                contentItem: AppIcon { name: "chevron_right"; size: 20 }
                onClicked: grid.month === 11 ? (grid.month = 0, grid.year = Math.min(popup.lastYear, grid.year + 1)) : grid.month++
            }
        }
        MonthGrid {
            id: grid
            month: popup.shown.getMonth()
            year: popup.shown.getFullYear()
            onClicked: date => { popup.picked(date); popup.close() }
        }
    }
}
