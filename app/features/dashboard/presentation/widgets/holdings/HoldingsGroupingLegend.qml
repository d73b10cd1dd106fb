// The colours of the current grouping: a dot and a label per item, scaled
// down to fit the width it gets.
import QtQuick
import QtQuick.Controls
import Cindral.Theme

Item {
    id: legend

    property var items: []   // [{color, label}]
    // At the end of the width it gets (after chips), else centred.
    property bool alignEnd: false

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight
    Accessible.role: Accessible.List
    Accessible.name: items.map(i => i.label).join(", ")

    Row {
        id: row
        spacing: 6
        scale: legend.width > 0 && implicitWidth > legend.width ? legend.width / implicitWidth : 1
        transformOrigin: legend.alignEnd ? Item.Right : Item.Center
        anchors.horizontalCenter: legend.alignEnd ? undefined : parent.horizontalCenter
        anchors.right: legend.alignEnd ? parent.right : undefined
        anchors.verticalCenter: parent.verticalCenter
        Repeater {
            model: legend.items
            Row {
                required property var modelData
                spacing: 2
                Rectangle {
                    width: 6; height: 6; radius: 3
                    color: modelData.color
                    anchors.verticalCenter: parent.verticalCenter
                }
                Label {
                    text: modelData.label
                    textFormat: Text.PlainText
                    font.pixelSize: 9
                    color: Theme.onSurfaceVariant
                }
            }
        }
    }
}
