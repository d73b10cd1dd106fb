// A Material Design icon by its ligature name ("dashboard", "person_outline").
import QtQuick
import Cindral.Theme

Text {
    property string name
    property int size: 24

    text: name
    font.family: "Material Icons"
    font.pixelSize: size
    color: Theme.onSurface
    textFormat: Text.PlainText
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    width: size
    height: size
    Accessible.ignored: true
}
