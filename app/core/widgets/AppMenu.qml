// A menu drawn with plain rectangles: Material's own menu background is a
// shadowed layer the software renderer leaves blank, and the entries would
// stand over the page without a frame.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Cindral.Theme

Menu {
    id: menu
    Material.elevation: 0
    // Popups do not take the root view's theme on every platform.
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.controlAccent
    background: Rectangle {
        implicitWidth: 200
        radius: 8
        color: Theme.surface
        border.width: 1
        border.color: Theme.outlineVariant
    }
}
