// A text input of the theme: filled with the highest surface container at
// 35 % opacity, corner radius 12, no border except while focused (primary,
// 1.5 wide), the label floating at the start.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Cindral.Theme

TextField {
    id: field

    property string label

    placeholderText: label
    // Material's hint colour reads at 2.5:1; labels need 4.5:1.
    placeholderTextColor: Theme.onSurfaceVariant
    Accessible.name: label
    color: Theme.onSurface
    Material.accent: Theme.primary
    topPadding: label.length > 0 ? 22 : 12
    leftPadding: 14
    rightPadding: 14
    bottomPadding: 10

    background: Rectangle {
        implicitHeight: 52
        radius: Theme.inputRadius
        color: Qt.rgba(Theme.surfaceContainerHighest.r, Theme.surfaceContainerHighest.g,
                       Theme.surfaceContainerHighest.b, 0.35)
        border.width: field.activeFocus ? 1.5 : 0
        border.color: Theme.primary
    }

    // The label floats above the text once there is some, where the
    // placeholder stood; above a hint of its own it always shows, or the
    // field would read as the hint alone.
    Text {
        x: field.leftPadding
        y: 6
        visible: field.label.length > 0 && (field.text.length > 0 || field.placeholderText !== field.label)
        text: field.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        width: field.width - field.leftPadding - field.rightPadding
        font.pixelSize: 11
        color: field.activeFocus ? Theme.primary : Theme.onSurfaceVariant
    }
}
