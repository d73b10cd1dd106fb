// A filled button in the accent colour, drawn without the elevation
// shader so it shows on every renderer.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

Button {
    id: button
    // Drawn left of the text when set.
    property Component iconComponent: null
    // Text and icon colour on the accent: the dark theme's accent is light.
    readonly property color onAccent: Material.theme === Material.Dark ? "#1f1f1f" : "white"

    implicitHeight: 44
    leftPadding: iconComponent ? 44 : 20
    rightPadding: 20
    Accessible.name: text
    background: Rectangle {
        radius: 8
        color: button.enabled ? button.Material.accentColor : Qt.rgba(0.5, 0.5, 0.5, 0.24)
        opacity: button.down ? 0.85 : 1
    }
    contentItem: Label {
        text: button.text
        font.pixelSize: 15
        font.weight: Font.Medium
        color: button.enabled ? button.onAccent : Qt.rgba(0.5, 0.5, 0.5, 0.9)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    Loader {
        active: button.iconComponent !== null
        sourceComponent: button.iconComponent
        anchors.verticalCenter: parent.verticalCenter
        x: 16
    }
}
