// A report card with an optional heading.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.Theme
import Cindral.Widgets

AppCard {
    id: root

    property string heading
    default property alias items: column.data

    implicitHeight: column.implicitHeight + 2 * padding

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 8
        Label {
            Layout.fillWidth: true
            visible: root.heading.length > 0
            text: root.heading
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.weight: 600
            color: Theme.onSurface
            Accessible.role: Accessible.Heading
        }
    }
}
