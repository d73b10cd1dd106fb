// One tile of the accent picker: a colour dot and its label.
import QtQuick
import QtQuick.Controls
import Cindral.Theme
import Cindral.Widgets

AbstractButton {
    id: choice

    property string label
    // Hex text, or "" for the default choice.
    property string value
    property bool selected: false

    width: 72
    implicitHeight: column.implicitHeight + 16
    checkable: false
    Accessible.role: Accessible.RadioButton
    Accessible.name: label
    Accessible.checked: selected

    background: Rectangle {
        radius: 12
        color: "transparent"
        border.width: choice.selected ? 2 : 1
        border.color: choice.selected ? Theme.primary : Theme.outlineVariant
    }

    contentItem: Item {
        Column {
            id: column
            anchors.centerIn: parent
            spacing: 4
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 26
                height: 26
                radius: 13
                color: choice.value === "" ? Theme.primary : "#FF" + choice.value.substring(1)
                border.width: choice.value === "" ? 1 : 0
                border.color: Theme.outline
                AppIcon {
                    visible: choice.value === ""
                    anchors.centerIn: parent
                    name: "auto_awesome"
                    size: 14
                    color: Theme.onPrimary
                }
            }
            Label {
                width: 64
                horizontalAlignment: Text.AlignHCenter
                text: choice.label
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 12
                color: Theme.onSurface
            }
        }
    }
}
