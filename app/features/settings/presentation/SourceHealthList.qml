// The compact health list of the quote providers: one dense row per status
// (rows from sourceHealthRows), or the hint while nothing was tested.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Theme
import Cindral.Widgets

ColumnLayout {
    id: root
    // [{id, reachable, detail, error}]
    property var rows: []
    spacing: 0

    Label {
        visible: root.rows.length === 0
        Layout.fillWidth: true
        padding: 12
        wrapMode: Text.WordWrap
        text: L10n.settingsTestSourcesSubtitle
        color: Theme.onSurfaceVariant
    }
    Repeater {
        model: root.rows
        delegate: ItemDelegate {
            id: row
            required property var modelData
            Layout.fillWidth: true
            // The provider's name; a row without one shows its id.
            readonly property string title: modelData.name !== undefined ? modelData.name : modelData.id
            Accessible.name: title
            ToolTip.visible: hovered && modelData.error.length > 0
            ToolTip.text: modelData.error
            contentItem: RowLayout {
                spacing: 12
                AppIcon {
                    name: row.modelData.reachable ? "check_circle" : "error"
                    color: row.modelData.reachable ? Theme.primary : Theme.error
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Label { text: row.title; textFormat: Text.PlainText }
                    Label {
                        Layout.fillWidth: true
                        text: row.modelData.detail
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        color: Theme.onSurfaceVariant
                    }
                }
            }
        }
    }
}
