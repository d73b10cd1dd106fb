// A Material Design icon by its ligature name ("dashboard", "person_outline").
import QtQuick
import Cindral.Theme

Text {
    property string name
    property int size: 24

    // The icon font has one style: a name of the outlined style
    // ("savings_outlined") draws the glyph of its base name.
    text: name.endsWith("_outlined") ? name.slice(0, -"_outlined".length) : name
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
