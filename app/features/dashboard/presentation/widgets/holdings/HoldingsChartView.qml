// The chart of a holdings widget: the fixed value column (bubbles only) and
// the horizontally scrolled content, painted from the view model's render
// models; pointer events feed the gesture guard, taps and hover go to the
// view model, which hit-tests its own model.
import QtQuick
import Cindral.Dashboard
import QtQuick.Controls
import Cindral.Theme
import Cindral.Charts
import Cindral.L10n

DashboardGestureExclusion {
    id: chart

    property var model: null

    objectName: "holdingsChart"
    Accessible.role: Accessible.Chart
    Accessible.name: model ? model.semanticsLabel : ""
    Accessible.description: L10n.dashboardHoldingsChartHint

    onWidthChanged: if (model) model.setChartSize(width, height)
    onHeightChanged: if (model) model.setChartSize(width, height)
    Component.onCompleted: if (model) model.setChartSize(width, height)
    // The host may hand the model over after the chart has its size.
    onModelChanged: if (model) model.setChartSize(width, height)

    ChartCanvas {
        objectName: "holdingsChartAxis"
        visible: chart.model && chart.model.axisWidth > 0
        width: chart.model ? chart.model.axisWidth : 0
        height: chart.height
        model: chart.model ? chart.model.axisModel : undefined
    }

    Flickable {
        id: flick
        objectName: "holdingsChartScroll"
        x: chart.model ? chart.model.axisWidth : 0
        width: chart.width - x
        height: chart.height
        contentWidth: chart.model ? Math.max(width, chart.model.contentWidth) : width
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentWidth > width + 0.5
        clip: true
        onMovementStarted: if (chart.model) chart.model.scrollStarted()
        onContentXChanged: if (chart.model) { chart.model.scrollMoved(); chart.model.setScrollOffset(contentX) }
        onMovementEnded: if (chart.model) chart.model.scrollEnded()
        ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AsNeeded; active: flick.moving }

        MouseArea {
            id: pointer
            objectName: "holdingsChartPointer"
            width: flick.contentWidth
            height: flick.height
            hoverEnabled: chart.model !== null && chart.model.tooltipsEnabled
            preventStealing: false
            onPressed: mouse => chart.model.pointerDown(mouse.x, mouse.y)
            onPositionChanged: mouse => {
                if (pressed) {
                    chart.model.pointerMove(mouse.x, mouse.y)
                } else {
                    const w = mapToItem(null, mouse.x, mouse.y)
                    chart.model.hover(mouse.x, mouse.y, w.x, w.y)
                }
            }
            onReleased: chart.model.pointerUp()
            onCanceled: chart.model.pointerCancel()
            onClicked: mouse => chart.model.tap(mouse.x, mouse.y)
            onExited: chart.model.hoverExit()
        }
    }

    ChartCanvas {
        objectName: "holdingsChartContent"
        enabled: false
        x: flick.x
        width: flick.width
        height: chart.height
        viewLeft: flick.contentX
        model: chart.model ? chart.model.contentModel : undefined
    }

    DashboardChartTooltipLayer {
        overlay: chart.model ? chart.model.tooltip : null
    }
}
