// A button drawn with plain rectangles: Material's own button backgrounds
// go through a shader layer that the software renderer leaves blank.
// highlighted: filled in the accent; flat: text only; otherwise tonal.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Controls.Material
import Cindral.Theme

Button {
    id: button
    // A circle of the button's height, for floating actions.
    property bool round: false
    // Drawn left of the text when set.
    property Component iconComponent: null
    // The accent (not named "accent": a property onAccent beside it would
    // read as that property's change handler).
    readonly property color tint: Material.accentColor
    // The theme's primary unless a caller tints the button: a page outside
    // the root view's chain would otherwise get Material's pink.
    Material.accent: Theme.primary
    // Text and icon colour on the accent, from its brightness: the dark
    // theme's accent is light.
    readonly property color onAccent: 0.299 * tint.r + 0.587 * tint.g + 0.114 * tint.b > 0.6
                                      ? "#1f1f1f" : "white"
    readonly property color foregroundColor: !enabled ? Qt.rgba(0.5, 0.5, 0.5, 0.9)
                                             : highlighted && !flat ? onAccent : tint

    implicitHeight: round ? 56 : 40
    implicitWidth: round ? implicitHeight
                         : Math.max(64, implicitContentWidth + leftPadding + rightPadding)
    topInset: 0
    bottomInset: 0
    leftInset: 0
    rightInset: 0
    padding: round ? 16 : 12
    leftPadding: round ? 16 : iconComponent ? 44 : 20
    rightPadding: round ? 16 : 20
    icon.color: foregroundColor
    Accessible.name: text

    background: Rectangle {
        radius: button.round ? height / 2 : 8
        color: {
            const a = button.tint
            if (button.highlighted && !button.flat)
                return button.enabled ? a : Qt.rgba(0.5, 0.5, 0.5, 0.24)
            if (button.flat)
                return button.down ? Qt.rgba(a.r, a.g, a.b, 0.18)
                     : button.hovered || button.visualFocus ? Qt.rgba(a.r, a.g, a.b, 0.08) : "transparent"
            return Qt.rgba(a.r, a.g, a.b, button.enabled ? (button.down ? 0.28 : 0.16) : 0.08)
        }
        opacity: button.highlighted && !button.flat && button.down ? 0.85 : 1
        border.width: button.visualFocus ? 2 : 0
        border.color: button.tint
    }
    contentItem: IconLabel {
        spacing: button.spacing
        mirrored: button.mirrored
        display: button.display
        icon: button.icon
        text: button.text
        font.pixelSize: 15
        font.weight: Font.Medium
        color: button.foregroundColor
    }
    Loader {
        active: button.iconComponent !== null
        sourceComponent: button.iconComponent
        anchors.verticalCenter: parent.verticalCenter
        x: 16
    }
}
