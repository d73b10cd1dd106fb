// A dialog whose body and footer draw on every renderer: Material's own
// dialog background is a shadowed layer the software renderer leaves blank.
// A thin outline stands in for the shadow.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Cindral.Theme

Dialog {
    id: dialog
    Material.elevation: 0
    // Popups do not take the root view's theme on every platform.
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.controlAccent
    Material.primary: Theme.primary
    // Material's dark dim is a light veil; a dark one reads better in both themes.
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, Theme.dark ? 0.6 : 0.4) }
    background: Rectangle {
        // The theme's surface, so filled fields keep their contrast in dark mode.
        color: Theme.surface
        radius: 12
        border.width: 1
        border.color: Qt.rgba(dialog.Material.foreground.r, dialog.Material.foreground.g,
                              dialog.Material.foreground.b, 0.12)
    }
    // Material's title brings its own square-cornered background.
    header: Label {
        visible: dialog.title.length > 0
        text: dialog.title
        textFormat: Text.PlainText
        elide: Label.ElideRight
        padding: 24
        bottomPadding: 0
        font.bold: true
        font.pixelSize: 16
    }
}
