// A text input with its label above it, so the label stays once text is in.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.Theme
import Cindral.Widgets

ColumnLayout {
    id: root

    property string label
    property string hint
    property alias text: field.text
    property alias field: field
    property alias inputMethodHints: field.inputMethodHints
    // Shown at the input's end (a currency code, say).
    property string suffix
    signal textEdited()

    spacing: 4

    Label {
        text: root.label
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.onSurfaceVariant
    }
    AppTextField {
        id: field
        Layout.fillWidth: true
        placeholderText: root.hint
        Accessible.name: root.label
        rightPadding: 14 + (root.suffix.length > 0 ? suffixLabel.implicitWidth + 8 : 0)
        onTextEdited: root.textEdited()
        Label {
            id: suffixLabel
            visible: root.suffix.length > 0
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            text: root.suffix
            textFormat: Text.PlainText
            color: Theme.onSurfaceVariant
        }
    }
}
