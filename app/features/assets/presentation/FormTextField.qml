// A text field over one view-model text: shows `value` as it changes and
// reports only the user's own edits, so a text the form sets itself never
// reads as typing.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Cindral.Theme
import Cindral.Widgets

AppTextField {
    id: field

    property string value
    property string error
    signal edited(string text)

    text: value
    onValueChanged: if (text !== value) text = value
    onTextEdited: edited(text)
    Material.accent: error.length > 0 ? Theme.error : Theme.primary

    // The validation message under the field.
    Label {
        visible: field.error.length > 0
        anchors.top: parent.bottom
        anchors.left: parent.left
        anchors.leftMargin: 14
        text: field.error
        textFormat: Text.PlainText
        font.pixelSize: 11
        color: Theme.errorText
    }
    bottomInset: 0
}
