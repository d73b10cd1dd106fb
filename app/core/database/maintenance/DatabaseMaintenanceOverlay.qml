// Covers the whole application while a database maintenance operation runs:
// a dimming barrier that swallows every click, wheel and key, and a card
// with a busy indicator, the title and the message. No button; it goes when
// `active` falls.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.L10n

FocusScope {
    id: overlay

    property bool active: false

    anchors.fill: parent
    visible: active
    enabled: active
    focus: active
    z: 1000

    Keys.onPressed: (event) => { event.accepted = true }
    Keys.onReleased: (event) => { event.accepted = true }
    Keys.onShortcutOverride: (event) => { event.accepted = true }

    Rectangle {
        anchors.fill: parent
        color: "#000000"
        opacity: 0.54
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        preventStealing: true
        onWheel: (wheel) => { wheel.accepted = true }
    }

    Pane {
        id: card
        objectName: "databaseMaintenanceCard"
        anchors.centerIn: parent
        width: Math.min(overlay.width - 48, 360)
        padding: 24
        // Drawn without the elevation shadow, which needs shaders that not
        // every renderer has.
        background: Rectangle {
            color: overlay.Material.dialogColor
            radius: 12
        }

        ColumnLayout {
            width: parent.width
            spacing: 16

            BusyIndicator {
                Layout.alignment: Qt.AlignHCenter
                running: overlay.active
            }
            Label {
                objectName: "databaseMaintenanceTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: L10n.databaseMaintenanceTitle
                font.pixelSize: 16
                font.weight: Font.Medium
            }
            Label {
                objectName: "databaseMaintenanceMessage"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: L10n.databaseMaintenanceMessage
                font.pixelSize: 12
            }
        }
    }
}
