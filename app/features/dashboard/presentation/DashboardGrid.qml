// The dashboard grid: square slots in rows of `controller.slotCount`,
// scrolling vertically. In edit mode a long press drags a widget, the
// handle at its lower-right corner resizes it, the grid lines and the drop
// place are drawn, every item shows the overlay, and a tap on a free slot
// asks for a widget there. A press inside a DashboardGestureExclusion of a
// widget never starts a drag.
//
// `itemDelegate` and `overlayDelegate` are created inside a Loader whose
// `itemId` names the item: write `parent.itemId` in them.
import QtQuick
import QtQuick.Controls
import Cindral.Dashboard
import Cindral.L10n
import Cindral.Theme

Flickable {
    id: grid

    property QtObject controller
    property Component itemDelegate
    property Component overlayDelegate
    property real padding: 16
    property real spacing: 12
    property int longPressMs: 400
    readonly property bool editing: controller ? controller.editing : false
    readonly property int slots: controller ? Math.max(1, controller.slotCount) : 4
    readonly property real cell: Math.max(1, (width - 2 * padding - (slots - 1) * spacing) / slots)
    readonly property real step: cell + spacing
    // One free row below everything while editing, to drop and add into.
    readonly property int rowsShown: (controller ? controller.rowsUsed : 0) + (editing ? 1 : 0)
    // The drag or resize in progress: {id, x, y, w, h} in slots, or null.
    property var pending: null

    signal emptySlotTapped(int x, int y)

    function px(slotsCount) { return slotsCount * cell + Math.max(0, slotsCount - 1) * spacing }
    function slotOf(pos) { return Math.floor((pos - padding + spacing / 2) / step) }

    clip: true
    flickableDirection: Flickable.VerticalFlick
    boundsBehavior: Flickable.StopAtBounds
    interactive: pending === null
    contentWidth: width
    contentHeight: 2 * padding + px(rowsShown)
    ScrollBar.vertical: ScrollBar { }

    // Grid lines, in edit mode only.
    Canvas {
        id: lines
        visible: grid.editing
        width: grid.width
        height: grid.contentHeight
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.strokeStyle = Qt.alpha(Theme.outlineVariant, 0.45)
            ctx.lineWidth = 1
            for (let r = 0; r < grid.rowsShown; ++r) {
                for (let c = 0; c < grid.slots; ++c) {
                    const x = grid.padding + c * grid.step
                    const y = grid.padding + r * grid.step
                    ctx.beginPath()
                    ctx.roundedRect(x + 0.5, y + 0.5, grid.cell - 1, grid.cell - 1, 6, 6)
                    ctx.stroke()
                }
            }
        }
        onVisibleChanged: requestPaint()
        Connections {
            target: grid
            function onCellChanged() { lines.requestPaint() }
            function onRowsShownChanged() { lines.requestPaint() }
        }
    }

    // Taps on free slots while editing.
    MouseArea {
        width: grid.width
        height: grid.contentHeight
        enabled: grid.editing
        onClicked: (mouse) => {
            const x = grid.slotOf(mouse.x), y = grid.slotOf(mouse.y)
            if (grid.controller && grid.controller.isFree(x, y)) grid.emptySlotTapped(x, y)
        }
    }

    // Where a dragged or resized item will land.
    Rectangle {
        visible: grid.pending !== null
        x: grid.pending ? grid.padding + grid.pending.x * grid.step : 0
        y: grid.pending ? grid.padding + grid.pending.y * grid.step : 0
        width: grid.pending ? grid.px(grid.pending.w) : 0
        height: grid.pending ? grid.px(grid.pending.h) : 0
        radius: 16
        color: Qt.alpha(Theme.primary, 0.08)
        border.width: 1
        border.color: Qt.alpha(Theme.primary, 0.45)
    }

    Repeater {
        model: grid.controller
        delegate: Item {
            id: cellItem
            required property string itemId
            required property int gx
            required property int gy
            required property int gw
            required property int gh
            required property bool resizable
            property real dragDx: 0
            property real dragDy: 0
            property bool dragging: false

            objectName: "dashboardGridItem_" + itemId
            x: grid.padding + gx * grid.step + dragDx
            y: grid.padding + gy * grid.step + dragDy
            z: dragging ? 2 : 1
            width: grid.px(gw)
            height: grid.px(gh)
            opacity: dragging ? 0.85 : 1

            Loader {
                id: content
                property string itemId: cellItem.itemId
                anchors.fill: parent
                sourceComponent: grid.itemDelegate
            }

            MouseArea {
                id: dragArea
                anchors.fill: parent
                enabled: grid.editing
                pressAndHoldInterval: grid.longPressMs
                preventStealing: cellItem.dragging
                property point start
                onPressed: (mouse) => {
                    if (DashboardUi.gestureExcluded(content, mouse.x, mouse.y)) {
                        mouse.accepted = false
                        return
                    }
                    start = Qt.point(mouse.x, mouse.y)
                }
                onPressAndHold: {
                    cellItem.dragging = true
                    grid.pending = { id: cellItem.itemId, x: cellItem.gx, y: cellItem.gy, w: cellItem.gw, h: cellItem.gh }
                }
                onPositionChanged: (mouse) => {
                    if (!cellItem.dragging) return
                    cellItem.dragDx = mouse.x - start.x
                    cellItem.dragDy = mouse.y - start.y
                    const nx = Math.max(0, Math.min(grid.slots - cellItem.gw,
                                                    Math.round((cellItem.gx * grid.step + cellItem.dragDx) / grid.step)))
                    const ny = Math.max(0, Math.round((cellItem.gy * grid.step + cellItem.dragDy) / grid.step))
                    grid.pending = { id: cellItem.itemId, x: nx, y: ny, w: cellItem.gw, h: cellItem.gh }
                }
                onReleased: finish(true)
                onCanceled: finish(false)
                function finish(drop) {
                    if (!cellItem.dragging) return
                    const target = grid.pending
                    cellItem.dragging = false
                    cellItem.dragDx = 0
                    cellItem.dragDy = 0
                    grid.pending = null
                    if (drop && target && (target.x !== cellItem.gx || target.y !== cellItem.gy))
                        grid.controller.moveItem(cellItem.itemId, target.x, target.y)
                }
            }

            Loader {
                property string itemId: cellItem.itemId
                anchors.fill: parent
                active: grid.editing && !cellItem.dragging
                sourceComponent: grid.overlayDelegate
            }

            // Resize handle: dragged by a pointer; a screen reader's Press
            // steps the widget to its next allowed size.
            Rectangle {
                id: handle
                objectName: "resizeHandle_" + cellItem.itemId
                visible: grid.editing && cellItem.resizable && !cellItem.dragging
                width: 22
                height: 22
                radius: 11
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 2
                color: Qt.alpha(Theme.surface, 0.92)
                border.color: Theme.primary
                border.width: 1
                Accessible.role: Accessible.Button
                Accessible.name: L10n.dashboardResizeWidget
                Accessible.onPressAction: grid.controller.stepSize(cellItem.itemId)
                AppIconProxy { }
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -6
                    preventStealing: true
                    property point start
                    onPressed: (mouse) => {
                        start = mapToItem(grid.contentItem, mouse.x, mouse.y)
                        grid.pending = { id: cellItem.itemId, x: cellItem.gx, y: cellItem.gy, w: cellItem.gw, h: cellItem.gh }
                    }
                    onPositionChanged: (mouse) => {
                        const p = mapToItem(grid.contentItem, mouse.x, mouse.y)
                        const w = Math.max(1, Math.min(grid.slots - cellItem.gx,
                                                       cellItem.gw + Math.round((p.x - start.x) / grid.step)))
                        const h = Math.max(1, cellItem.gh + Math.round((p.y - start.y) / grid.step))
                        const ok = (w === cellItem.gw && h === cellItem.gh) || grid.controller.sizeAllowed(cellItem.itemId, w, h)
                        if (ok) grid.pending = { id: cellItem.itemId, x: cellItem.gx, y: cellItem.gy, w: w, h: h }
                    }
                    onReleased: {
                        const target = grid.pending
                        grid.pending = null
                        if (target) grid.controller.resizeItem(cellItem.itemId, target.w, target.h)
                    }
                    onCanceled: grid.pending = null
                }
            }
        }
    }

    component AppIconProxy: Text {
        anchors.centerIn: parent
        text: "open_in_full"
        rotation: 90
        font.family: "Material Icons"
        font.pixelSize: 14
        color: Theme.primary
        textFormat: Text.PlainText
        Accessible.ignored: true
    }
}
