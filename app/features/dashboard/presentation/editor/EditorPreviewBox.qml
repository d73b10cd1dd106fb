// The framed box with the live preview of the edited widget and the kind's
// description under it. The widget is drawn at its grid size for the
// frame's cell, at most 320 wide, and takes no input.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.Theme

Rectangle {
    id: box

    property QtObject frame: null
    property Component preview: null
    readonly property real cell: frame ? frame.previewCell : 72
    readonly property var cells: !frame ? [1, 1] : frame.size === "small" ? [2, 2] : frame.size === "medium" ? [4, 2] : [4, 4]
    readonly property real gap: 12

    radius: 16
    color: Theme.surfaceContainer
    border.width: 1
    border.color: Theme.outlineVariant
    implicitHeight: content.implicitHeight + 32

    ColumnLayout {
        id: content
        x: 16
        y: 16
        width: box.width - 32
        spacing: 12

        Item {
            id: holder
            Layout.alignment: Qt.AlignHCenter
            readonly property real naturalWidth: box.cells[0] * box.cell + (box.cells[0] - 1) * box.gap
            readonly property real naturalHeight: box.cells[1] * box.cell + (box.cells[1] - 1) * box.gap
            readonly property real scaleBy: Math.min(1, Math.min(320, content.width) / naturalWidth)
            implicitWidth: naturalWidth * scaleBy
            implicitHeight: naturalHeight * scaleBy

            Loader {
                width: holder.naturalWidth
                height: holder.naturalHeight
                scale: holder.scaleBy
                transformOrigin: Item.TopLeft
                enabled: false
                sourceComponent: box.preview
                Accessible.ignored: true
            }
        }
        Label {
            Layout.fillWidth: true
            text: box.frame ? box.frame.kindDescription : ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 12
            color: Theme.onSurfaceVariant
        }
    }
}
