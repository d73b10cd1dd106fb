// One settings row: icon, title and subtitle, then a switch or a chevron.
// `isSwitch` rows toggle on a click anywhere; others report `clicked`.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.Theme
import Cindral.Widgets

ItemDelegate {
    id: row

    property string iconName
    property string title
    property string subtitle
    property bool isSwitch: false
    property bool on: false
    property bool first: false
    signal toggledTo(bool value)

    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(56, layout.implicitHeight + 16)
    Accessible.name: title
    Accessible.description: subtitle
    onClicked: if (isSwitch) toggledTo(!on)

    // The list draws the surface; a row only tints while pressed or hovered.
    background: Rectangle {
        color: row.down ? Theme.outlineVariant : row.hovered ? Theme.surfaceContainerHighest : "transparent"
    }

    Rectangle {
        visible: !row.first
        width: parent.width
        height: 1
        color: Theme.outlineVariant
    }

    contentItem: RowLayout {
        id: layout
        spacing: 12
        AppIcon { name: row.iconName; size: 22; color: Theme.onSurfaceVariant; visible: row.iconName.length > 0 }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.onSurface
            }
            Label {
                Layout.fillWidth: true
                visible: row.subtitle.length > 0
                text: row.subtitle
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
            }
        }
        CompactSwitch {
            visible: row.isSwitch
            checked: row.on
            interactive: true
            tooltip: row.title
            key: row.objectName + "_switch"
            onToggled: (value) => row.toggledTo(value)
        }
        AppIcon { visible: !row.isSwitch; name: "chevron_right"; size: 22; color: Theme.onSurfaceVariant }
    }
}
