// A title with its subtitle and a switch at the end; the whole row toggles.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme
import Cindral.Widgets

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
        AppSwitch {
            id: toggle
            checked: row.isOn
            Accessible.name: row.title
            onToggled: row.switched(checked)
        }
    }
}
