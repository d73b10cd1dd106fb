// The accent row of every widget editor: "Default" and the seven palette
// colours. `selected` is the stored text ("" for none); `changed(value)`
// hands back "" for the default or the palette value as listed.
import QtQuick
import QtQuick.Controls
import Cindral.Dashboard
import Cindral.L10n
import Cindral.Theme

Column {
    id: picker

    property string selected
    signal accentChanged(string value)

    spacing: 8

    Label {
        text: L10n.dashboardWidgetAccent
        textFormat: Text.PlainText
        font.bold: true
        font.pixelSize: 14
        color: Theme.onSurface
    }

    Flow {
        width: picker.width
        spacing: 8
        DashboardAccentChoice {
            label: L10n.profilesDefault
            value: ""
            selected: picker.selected.trim() === ""
            onClicked: picker.accentChanged("")
        }
        Repeater {
            model: DashboardUi.accentPalette
            DashboardAccentChoice {
                required property string modelData
                label: DashboardUi.accentLabel(modelData)
                value: modelData
                selected: DashboardUi.accentSelected(picker.selected, modelData)
                onClicked: picker.accentChanged(modelData)
            }
        }
    }
}
