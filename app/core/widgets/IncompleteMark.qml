// The mark of a figure that leaves something out (a day or a holding
// without a price or rate): a small dot whose tooltip says why; the
// widget's own accessible label carries the same words.
import QtQuick
import QtQuick.Controls
import Cindral.Theme

Rectangle {
    id: mark

    property string note

    visible: note.length > 0
    implicitWidth: 6
    implicitHeight: 6
    radius: 3
    color: Theme.onSurfaceVariant
    Accessible.ignored: true

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered
    ToolTip.text: note
}
