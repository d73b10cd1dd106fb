// A one-pixel line between rows, starting at the indent (56: the text of
// rows with a leading icon).
import QtQuick
import QtQuick.Layouts
import Cindral.Theme

Item {
    property int indent: 56
    Layout.fillWidth: true
    implicitHeight: 1
    Rectangle {
        x: parent.indent
        width: parent.width - parent.indent
        height: 1
        color: Theme.outlineVariant
    }
}
