// The validation message under a field; takes no room while empty.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.Theme

Label {
    Layout.fillWidth: true
    Layout.topMargin: -8
    visible: text.length > 0
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font.pixelSize: 12
    color: Theme.errorText
}
