// The holdings weight widget: a pie of the slices with target bands, labels
// and tooltips; on the small size small slices merge into "Other", which a
// tap expands and the corner button merges again. A tap on a slice opens
// the slice dialog (read-only in previews).
import QtQuick
import QtQuick.Controls
import Cindral.Theme
import Cindral.Widgets
import Cindral.Charts
import Cindral.L10n
import Cindral.Dashboard
import Cindral.Dashboard.Holdings

Item {
    id: root

    property var widgetContext
    property QtObject viewModel: null
    // The host may hand the model over after the chart has its size.
    onViewModelChanged: if (viewModel) viewModel.setChartSize(chart.width, chart.height)
    property Item widgetHost: null

    objectName: "HoldingsWeightDashboardWidget"

    Binding {
        target: root.viewModel
        property: "editing"
        value: root.widgetContext ? !!root.widgetContext.editing : false
        when: root.viewModel !== null
    }

    HoldingsSurface {
        id: surface
        anchors.fill: parent
        title: root.viewModel ? root.viewModel.title : ""
        showTitle: root.viewModel ? root.viewModel.showTitle : true
        accent: root.viewModel ? root.viewModel.accentColor : Theme.primary
        footnote: root.viewModel ? root.viewModel.footnote : ""

        DashboardGestureExclusion {
            id: chart
            objectName: "holdingsWeightChart"
            anchors.fill: parent
            visible: root.viewModel !== null && root.viewModel.state === "data"
            Accessible.role: Accessible.Chart
            Accessible.name: root.viewModel ? root.viewModel.semanticsLabel : ""
            Accessible.description: root.viewModel ? root.viewModel.hint : ""

            onWidthChanged: if (root.viewModel) root.viewModel.setChartSize(width, height)
            onHeightChanged: if (root.viewModel) root.viewModel.setChartSize(width, height)
            Component.onCompleted: if (root.viewModel) root.viewModel.setChartSize(width, height)

            ChartCanvas {
                id: canvas
                objectName: "holdingsWeightPie"
                anchors.fill: parent
                enabled: false
                model: root.viewModel ? root.viewModel.pieModel : undefined
                // The entry animation of a pie without bands: a short grow.
                transformOrigin: Item.Center
                scale: 1
                NumberAnimation on scale {
                    id: entry
                    from: 0.85; to: 1; duration: 350; easing.type: Easing.OutCubic
                    running: false
                }
                Component.onCompleted: if (root.viewModel && root.viewModel.animates) entry.start()
            }
            MouseArea {
                anchors.fill: parent
                hoverEnabled: root.viewModel !== null && root.viewModel.tooltipsEnabled
                onPressed: mouse => root.viewModel.pointerDown(mouse.x, mouse.y)
                onPositionChanged: mouse => {
                    if (pressed) {
                        root.viewModel.pointerMove(mouse.x, mouse.y)
                    } else {
                        const w = mapToItem(null, mouse.x, mouse.y)
                        root.viewModel.hover(mouse.x, mouse.y, w.x, w.y)
                    }
                }
                onReleased: root.viewModel.pointerUp()
                onCanceled: root.viewModel.pointerCancel()
                onClicked: mouse => {
                    if (root.widgetHost && root.widgetHost.exitEditing) root.widgetHost.exitEditing()
                    root.viewModel.tap(mouse.x, mouse.y)
                }
                onExited: root.viewModel.hoverExit()
            }
            DashboardChartTooltipLayer {
                overlay: root.viewModel ? root.viewModel.tooltip : null
            }
        }
        HoldingsStateBody {
            anchors.fill: parent
            visible: root.viewModel === null || root.viewModel.state !== "data"
            state: root.viewModel ? root.viewModel.state : "loading"
            message: root.viewModel ? root.viewModel.message : ""
            accent: surface.accent
            onRetry: root.viewModel.retry()
        }
    }

    DashboardGestureExclusion {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 8
        visible: root.viewModel !== null && root.viewModel.showCollapse
        ToolButton {
            objectName: "holdingsWeightCollapse"
            width: 24; height: 24
            padding: 0
            contentItem: AppIcon { name: "unfold_less"; size: 14; color: Theme.onSurfaceVariant }
            Accessible.name: L10n.dashboardHoldingsWeightCollapseSlices
            ToolTip.text: L10n.dashboardHoldingsWeightCollapseSlices
            ToolTip.visible: hovered
            onClicked: {
                if (root.widgetHost && root.widgetHost.exitEditing) root.widgetHost.exitEditing()
                root.viewModel.collapse()
            }
        }
    }

    Connections {
        target: root.viewModel
        ignoreUnknownSignals: true
        function onDialogRequested(dialog) {
            const d = dialogComponent.createObject(root.Window.window ? root.Window.window.contentItem : root,
                                                   { model: dialog })
            if (!d) {
                console.warn(dialogComponent.errorString())
                dialog.release()
                return
            }
            d.open()
        }
    }
    Component {
        id: dialogComponent
        HoldingsWeightSliceDialog {
            onClosed: {
                if (model) model.release()
                destroy()
            }
        }
    }
}
