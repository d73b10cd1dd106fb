// The display currency: follow the base currency (the empty value) or one
// of the offered codes.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Cindral.Theme
import Cindral.Widgets

EditorDialogFrame {
    id: dialog
    property QtObject model: null
    title: model ? model.title : ""

    width: Math.max(200, Math.min(320, (dialog.parent ? dialog.parent.width : 416) - 96)) + 48

    contentItem: AppListView {
        id: list
        implicitHeight: Math.max(220, Math.min(420, (dialog.parent ? dialog.parent.height : 640) - 220))
        clip: true
        model: dialog.model ? dialog.model.options : []
        ScrollBar.vertical: ScrollBar {}
        delegate: RadioDelegate {
            required property var modelData
            width: list.width
            text: modelData.title
            checked: dialog.model && dialog.model.selected === modelData.value
            Material.accent: Theme.controlAccent
            onClicked: dialog.model.selected = modelData.value
            Label {
                visible: parent.modelData.subtitle.length > 0
                anchors.right: parent.right
                anchors.rightMargin: 56
                anchors.verticalCenter: parent.verticalCenter
                text: parent.modelData.subtitle
                textFormat: Text.PlainText
                color: Theme.onSurfaceVariant
            }
        }
    }
}
