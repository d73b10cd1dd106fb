// Puts a chart's tooltip card into the window's overlay layer: fills it,
// takes no input, reuses one card for every show and places it as the
// overlay object says.
import QtQuick
import QtQuick.Controls
import Cindral.Charts

Item {
    id: layer

    // The chart's DashboardChartTooltipOverlay.
    property DashboardChartTooltipOverlay overlay: null

    parent: Overlay.overlay
    anchors.fill: parent
    enabled: false
    z: 1000
    visible: overlay !== null && overlay.shown

    Component.onCompleted: if (overlay) overlay.attached = parent !== null
    onOverlayChanged: if (overlay) overlay.attached = parent !== null
    onParentChanged: if (overlay) overlay.attached = parent !== null
    Component.onDestruction: if (overlay) { overlay.hide(); overlay.attached = false }

    DashboardChartTooltipCard {
        id: card
        card: layer.overlay ? layer.overlay.card : ({})
        readonly property point placed: layer.overlay && layer.overlay.shown
            ? layer.overlay.placeCard(layer.width, layer.height, width, height) : Qt.point(0, 0)
        x: placed.x
        y: placed.y
    }
}
