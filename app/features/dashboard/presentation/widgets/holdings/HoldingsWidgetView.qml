// The body of both holdings widgets (columns or bubbles: the view model
// knows its kind): the surface with title, chips and legend, and the chart
// or a state body; a tap on a holding opens the holding detail dialog.
import QtQuick
import QtQuick.Controls
import Cindral.Theme
import Cindral.Widgets

HoldingsSurface {
    id: view

    // The dashboard host's contract (see dashboard_widget_views.h); the
    // viewModel is a HoldingsWidgetModel.
    property var widgetContext: ({})
    property var viewModel: null
    property Item widgetHost: null

    title: viewModel ? viewModel.title : ""
    showTitle: viewModel ? viewModel.showTitle : true
    accent: viewModel ? viewModel.accentColor : Theme.primary
    legend: viewModel ? viewModel.legend : []
    incompleteNote: viewModel ? viewModel.incompleteNote : ""
    hasControls: viewModel !== null && viewModel.state === "data"
    controls: Component {
        HoldingsChartControls {
            model: view.viewModel
            compact: !(parent && parent.wide && view.showTitle)
        }
    }

    HoldingsChartView {
        anchors.fill: parent
        visible: view.viewModel !== null && view.viewModel.state === "data"
        model: visible ? view.viewModel : null
    }
    HoldingsStateBody {
        anchors.fill: parent
        visible: view.viewModel !== null && view.viewModel.state !== "data"
        state: view.viewModel ? (view.viewModel.state === "fxMissing" ? "empty" : view.viewModel.state) : "loading"
        message: view.viewModel ? view.viewModel.message : ""
        accent: view.accent
        onRetry: view.viewModel.retry()
    }

    Connections {
        target: view.viewModel
        function onDialogRequested(dialog) {
            const d = dialogComponent.createObject(view.Window.window ? view.Window.window.contentItem : view,
                                                   { model: dialog })
            if (!d) {
                console.warn(dialogComponent.errorString())
                dialog.release()
                return
            }
            d.open()
        }
        function onRouteRequested(location) {
            if (typeof appRouter !== "undefined" && appRouter) appRouter.push(location)
        }
        function onExitEditingRequested() {
            if (view.widgetHost) view.widgetHost.exitEditing()
        }
    }
    Component {
        id: dialogComponent
        HoldingDetailDialog {
            onClosed: {
                if (model) model.release()
                destroy()
            }
        }
    }
}
