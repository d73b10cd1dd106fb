// A section's bold title with an optional muted note at its end.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.Theme

RowLayout {
    property string title
    property string note
    spacing: 8

    Label {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignBottom
        text: parent.title
        textFormat: Text.PlainText
        font.bold: true
        font.pixelSize: 15
        elide: Text.ElideRight
        color: Theme.onSurface
        Accessible.role: Accessible.Heading
    }
    Label {
        visible: parent.note.length > 0
        Layout.maximumWidth: 190
        Layout.alignment: Qt.AlignBottom
        text: parent.note
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignRight
        elide: Text.ElideRight
        font.pixelSize: 11
        color: Theme.onSurfaceVariant
    }
}
