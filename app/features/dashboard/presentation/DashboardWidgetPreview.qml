// One widget kind drawn at its grid size for `cellSide`, scaled down to at
// most `maxWidth` (and the width the parent offers), centred, with preview
// data instead of live data. `tab` is accepted for callers that pass it.
// Editors draw their draft instead: `body` (the kind's widget on the
// editor's preview model) at `size`.
import QtQuick
import Cindral.Dashboard

Item {
    id: preview

    // What a DashboardWidgetSource built for the instance with preview true.
    property var built: ({})
    // Drawn in place of `built` when set; it takes no input.
    property Component body: null
    property string size: built && built.context && built.context.size ? built.context.size : ""
    property string defaultSize: "medium"
    property string orientation: "portrait"
    property real maxWidth: 320
    property real cellSide: 72
    property bool interactive: false
    property string tab
    // The width the parent offers; below 0 for unbounded.
    property real availableWidth: -1

    readonly property var geometry: DashboardUi.previewGeometry(
        size, defaultSize, orientation, maxWidth, cellSide, availableWidth)

    implicitWidth: geometry.width
    implicitHeight: geometry.height
    Accessible.role: Accessible.Graphic
    Accessible.name: built && built.kindTitle ? built.kindTitle : ""

    Item {
        anchors.centerIn: parent
        width: preview.geometry.width
        height: preview.geometry.height
        DashboardWidgetHost {
            visible: !preview.body
            width: preview.geometry.naturalWidth
            height: preview.geometry.naturalHeight
            transformOrigin: Item.TopLeft
            scale: preview.geometry.scale
            built: preview.built
            interactive: preview.interactive
        }
        Loader {
            active: !!preview.body
            width: preview.geometry.naturalWidth
            height: preview.geometry.naturalHeight
            transformOrigin: Item.TopLeft
            scale: preview.geometry.scale
            enabled: false
            sourceComponent: preview.body
            Accessible.ignored: true
        }
    }
}
