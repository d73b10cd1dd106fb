// A drop-down with its label above it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.Theme
import Cindral.Widgets

ColumnLayout {
    id: root

    property string label
    property alias model: combo.model
    property alias currentIndex: combo.currentIndex
    property alias combo: combo
    signal activated(int index)

    spacing: 4

    Label {
        text: root.label
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.onSurfaceVariant
    }
    AppComboBox {
        id: combo
        Layout.fillWidth: true
        Accessible.name: root.label
        onActivated: index => root.activated(index)
    }
}
