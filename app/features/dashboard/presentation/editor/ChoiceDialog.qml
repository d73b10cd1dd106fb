// One radio group with an explanation: the default preview, the default
// grouping and the cash handling of the holdings widgets.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme

EditorDialogFrame {
    id: dialog
    property QtObject model: null
    title: model ? model.title : ""

    width: Math.min(408, dialog.parent ? dialog.parent.width - 32 : 408)

    contentItem: ColumnLayout {
        spacing: 4
        Label {
            Layout.fillWidth: true
            visible: text.length > 0
            text: dialog.model ? dialog.model.hint : ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 12
            color: Theme.onSurfaceVariant
        }
        Repeater {
            model: dialog.model ? dialog.model.options : []
            delegate: RadioDelegate {
                required property var modelData
                Layout.fillWidth: true
                text: modelData.label
                checked: dialog.model && dialog.model.selected === modelData.value
                Material.accent: Theme.controlAccent
                onClicked: dialog.model.selected = modelData.value
            }
        }
    }
}
