// The treemap tiles the view model laid out for this width; no taps.
import QtQuick
import QtQuick.Controls
import Cindral.Theme

Item {
    id: root

    // Tiles for a width: function(width) -> list of tile maps.
    property var tilesFor: null
    property int revision: 0
    readonly property var tiles: tilesFor && revision >= 0 ? tilesFor(width) : []

    objectName: "HoldingsTreemap"
    implicitHeight: 200

    Repeater {
        model: root.tiles
        Rectangle {
            required property var modelData
            x: modelData.x + 1.5
            y: modelData.y + 1.5
            width: Math.max(0, modelData.w - 3)
            height: Math.max(0, modelData.h - 3)
            radius: 4
            readonly property var palette: Theme.chartPalette
            readonly property color base: palette.length > 0 ? palette[modelData.colorIndex % palette.length] : Theme.primary
            // Dark text on light tiles: on-primary alone is unreadable there.
            readonly property color ink: 0.299 * base.r + 0.587 * base.g + 0.114 * base.b > 0.6 ? "#1C1C1E" : Theme.onPrimary
            color: Qt.rgba(base.r, base.g, base.b, 0.85)
            Accessible.name: modelData.symbol + " " + modelData.value
            Column {
                anchors.fill: parent
                anchors.margins: 4
                Label {
                    width: parent.width
                    visible: modelData.showSymbol
                    text: modelData.symbol
                    textFormat: Text.PlainText
                    font.bold: true
                    font.pixelSize: 12
                    elide: Text.ElideRight
                    color: ink
                }
                Label {
                    width: parent.width
                    visible: modelData.showValue
                    text: modelData.value
                    font.pixelSize: 11
                    elide: Text.ElideRight
                    color: ink
                }
            }
        }
    }
}
