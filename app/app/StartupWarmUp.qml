// Beneath the start-up frame, hidden by it: one of each kind of item the
// root view's first frame draws, so that their pipelines, shaders and font
// caches are made before it (see startup_frame.cpp).
import QtQuick

Item {
    width: 240
    height: 200
    Accessible.ignored: true

    Column {
        Text { text: "0.5%"; font.pixelSize: 12; Accessible.ignored: true }
        Text { text: "0.5%"; font.pixelSize: 14; font.weight: Font.Medium; Accessible.ignored: true }
        Text { text: "0.5%"; font.pixelSize: 16; font.weight: Font.DemiBold; Accessible.ignored: true }
        Text { text: "0.5%"; font.pixelSize: 18; font.bold: true; Accessible.ignored: true }
        Text { text: "add"; font.family: "Material Icons"; font.pixelSize: 24; Accessible.ignored: true }
        Rectangle { width: 40; height: 20; color: "#808080" }
        Rectangle { width: 40; height: 20; radius: 8; color: "#808080"; border.width: 1; border.color: "#404040" }
        Rectangle { width: 40; height: 20; radius: 8; antialiasing: true; color: "#808080" }
    }
}
