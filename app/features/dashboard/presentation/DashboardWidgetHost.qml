// Draws one widget from what DashboardWidgetSource built for it: the kind's
// view, or the "update required" card for widgets this version cannot show.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.Dashboard
import Cindral.L10n
import Cindral.Theme

Item {
    id: host

    // The map DashboardWidgetSource.build returned.
    property var built: ({})
    // Previews ignore the pointer unless interactive.
    property bool interactive: true
    signal exitEditingRequested()

    function exitEditing() { exitEditingRequested() }

    readonly property bool unsupported: !!built && !!built.unsupported
    readonly property var context: built && built.context ? built.context : ({})

    Loader {
        id: loader
        anchors.fill: parent
        enabled: host.interactive
        active: !host.unsupported && !!host.built && !!host.built.component
        Component.onCompleted: load()
        function load() {
            if (!active) return
            setSource(host.built.component, {
                widgetContext: host.context,
                viewModel: host.built.viewModel || null,
                widgetHost: host
            })
        }
    }
    onBuiltChanged: loader.load()

    DashboardWidgetCard {
        anchors.fill: parent
        visible: host.unsupported
        accentColor: Theme.error
        icon: "system_update"
        title: L10n.dashboardUpdateRequired
        size: ["small", "medium", "large"].indexOf(host.context.size) >= 0 ? host.context.size : "medium"

        ColumnLayout {
            anchors.fill: parent
            spacing: 4
            Item { Layout.fillHeight: true }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: host.built ? (host.built.unsupported || "") : ""
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                elide: Text.ElideRight
                color: Theme.onSurface
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: (host.context.kind || "") + " · " + (host.context.id || "")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 11
                color: Theme.onSurfaceVariant
            }
            Item { Layout.fillHeight: true }
        }
    }
}
