// A text link with a chevron after it; the text is shown as it stands (an
// "&" is no mnemonic here).
import QtQuick
import QtQuick.Controls
import Cindral.Theme
import Cindral.Widgets

AbstractButton {
    id: root

    implicitHeight: 36
    implicitWidth: row.implicitWidth + 16
    hoverEnabled: true
    Accessible.role: Accessible.Link
    Accessible.name: text

    background: Rectangle { radius: 18; color: root.hovered ? Theme.surfaceContainerHighest : "transparent" }
    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 2
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: root.text
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: Theme.primary
            }
            AppIcon { anchors.verticalCenter: parent.verticalCenter; name: "chevron_right"; size: 18; color: Theme.primary }
        }
    }
}
