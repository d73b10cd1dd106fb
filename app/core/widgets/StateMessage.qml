// A centred, scrollable message at most 360 wide: icon, title, optional
// message and optional action.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme

Flickable {
    id: root

    property string icon: "inbox"
    property string title
    property string message
    // An optional action item (a button).
    property Item action

    contentWidth: width
    contentHeight: Math.max(height, column.implicitHeight + 48)
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    ColumnLayout {
        id: column
        width: Math.min(360, root.width - 48)
        anchors.horizontalCenter: parent.horizontalCenter
        y: Math.max(24, (root.height - implicitHeight) / 2)
        spacing: 12

        AppIcon {
            Layout.alignment: Qt.AlignHCenter
            name: root.icon
            size: 48
            color: Theme.primary
        }
        Label {
            objectName: "stateTitle"
            Layout.fillWidth: true
            text: root.title
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            font.pixelSize: 20
            font.weight: 600
            color: Theme.onSurface
        }
        Label {
            objectName: "stateMessage"
            Layout.fillWidth: true
            visible: root.message.length > 0
            text: root.message
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            font.pixelSize: 14
            color: Theme.onSurfaceVariant
        }
        Item {
            Layout.alignment: Qt.AlignHCenter
            visible: root.action !== null
            implicitWidth: root.action ? root.action.implicitWidth : 0
            implicitHeight: root.action ? root.action.implicitHeight : 0
            children: root.action ? [root.action] : []
        }
    }
}
