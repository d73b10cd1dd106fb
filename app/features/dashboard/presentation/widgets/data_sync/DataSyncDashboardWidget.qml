// The data sync widget on the dashboard: the four rings of the view model
// the host hands over (fixed preview rings in pickers, templates and the
// editor), in the widget's accent. Taps leave edit mode first; the pages and
// messages they ask for are carried out here.
import QtQuick
import Cindral.Dashboard
import Cindral.DataSync
import Cindral.Theme
import Cindral.Widgets
import "../../../../data_sync/presentation"

Item {
    id: root

    property var widgetContext: ({})
    property QtObject viewModel: null
    property Item widgetHost: null

    // Hosts without a provider scope hand no view model: the preview rings.
    property QtObject fallbackRings: null
    readonly property QtObject rings: viewModel ? viewModel : fallbackRings
    Component { id: previewRings; DataSyncPreviewRings {} }
    Component.onCompleted: if (!viewModel) fallbackRings = previewRings.createObject(root)
    onWidgetContextChanged: syncSize()
    onRingsChanged: syncSize()
    function syncSize() {
        if (rings && widgetContext && widgetContext.size) rings.size = widgetContext.size
    }

    Accessible.role: Accessible.Grouping
    Accessible.name: widgetContext && widgetContext.title ? widgetContext.title : ""

    DataSyncWidget {
        anchors.fill: parent
        model: root.rings
        accent: DashboardUi.accentColor(root.widgetContext ? root.widgetContext.accentColor : undefined, Theme.primary)
        onTapping: if (root.widgetHost) root.widgetHost.exitEditing()
    }

    Connections {
        target: root.viewModel
        ignoreUnknownSignals: true
        function onOpenRequested(path) {
            if (typeof appRouter !== "undefined" && appRouter) appRouter.push(path)
        }
        function onMessageRequested(text, isError) { AppSnackbar.show(text, isError) }
    }
}
