// A pill chip with a small icon and a one-line label in the primary colour.
import QtQuick
import QtQuick.Controls
import Cindral.Theme
import Cindral.Widgets

AbstractButton {
    id: chip

    property string iconName
    property string label
    signal tapped()

    checkable: false
    checked: true
    implicitHeight: 22
    implicitWidth: content.implicitWidth + 14
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.checked: true
    onClicked: tapped()

    background: Rectangle {
        radius: height / 2
        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.10)
        Behavior on color { ColorAnimation { duration: 120 } }
    }
    contentItem: Item {
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 3
            AppIcon { name: chip.iconName; size: 12; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
            Label {
                text: chip.label
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: Theme.primary
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
