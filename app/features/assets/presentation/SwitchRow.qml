// A title with its subtitle and a switch at the end; the whole row toggles.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme

ItemDelegate {
    id: row

    property string title
    property string subtitle
    property bool isOn: false
    signal switched(bool value)

    Layout.fillWidth: true
    Accessible.name: title
    Accessible.role: Accessible.CheckBox
    Accessible.checked: isOn
    onClicked: switched(!isOn)
    leftPadding: 4
    rightPadding: 4
    contentItem: RowLayout {
        spacing: 12
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                color: Theme.onSurface
            }
            Label {
                Layout.fillWidth: true
                visible: row.subtitle.length > 0
                text: row.subtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
            }
        }
        Switch {
            id: toggle
            checked: row.isOn
            Accessible.name: row.title
            onToggled: row.switched(checked)
            // Drawn here: the style's handle is a shadowed layer that the
            // software renderer leaves blank.
            indicator: Rectangle {
                implicitWidth: 44
                implicitHeight: 24
                x: toggle.leftPadding
                y: (toggle.height - height) / 2
                radius: height / 2
                color: toggle.checked ? Theme.primary : "transparent"
                border.width: toggle.checked ? 0 : 2
                border.color: Theme.outline
                Rectangle {
                    width: toggle.checked ? 16 : 12
                    height: width
                    radius: width / 2
                    anchors.verticalCenter: parent.verticalCenter
                    x: toggle.checked ? parent.width - width - 4 : 6
                    color: toggle.checked ? Theme.onPrimary : Theme.outline
                }
            }
        }
    }
}
