// Previous or next in a detail dialog: the label with a chevron on its
// side; disabled (muted) when there is nothing to go to.
import QtQuick
import QtQuick.Controls
import Cindral.Theme
import Cindral.Widgets

AbstractButton {
    id: nav

    property string label
    property string tooltipText
    property bool previous: false

    implicitHeight: 48
    implicitWidth: row.implicitWidth + 20
    leftPadding: previous ? 4 : 16
    rightPadding: previous ? 16 : 4
    Accessible.role: Accessible.Button
    Accessible.name: tooltipText
    ToolTip.text: tooltipText
    ToolTip.visible: hovered && tooltipText.length > 0
    readonly property color ink: enabled ? Theme.primary : Theme.onSurfaceVariant

    contentItem: Item {
        implicitWidth: row.implicitWidth
        Row {
            id: row
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: nav.previous ? parent.left : undefined
            anchors.right: nav.previous ? undefined : parent.right
            spacing: 2
            AppIcon { visible: nav.previous; name: "chevron_left"; size: 20; color: nav.ink }
            Label {
                width: Math.min(implicitWidth, nav.availableWidth - 22)
                text: nav.label
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.weight: Font.DemiBold
                color: nav.ink
                anchors.verticalCenter: parent.verticalCenter
            }
            AppIcon { visible: !nav.previous; name: "chevron_right"; size: 20; color: nav.ink }
        }
    }
}
