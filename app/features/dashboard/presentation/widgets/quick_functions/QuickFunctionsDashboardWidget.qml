// The quick functions card: a two-by-two grid of shortcut cells, or "No
// quick actions". `viewModel` is a QuickFunctionsWidgetModel; a preview
// model has no actions, so its cells do nothing.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.Theme
import Cindral.L10n
import Cindral.Widgets
import "qrc:/cindral/features/export/data/base_currency_picker.js" as CurrencyPicker

AccentCard {
    id: card

    // The dashboard host's contract (see dashboard_widget_views.h).
    property var widgetContext: ({})
    property QtObject viewModel: null
    property Item widgetHost: null
    readonly property QtObject model: viewModel
    accentColor: model && model.accent.length > 0 ? model.accent : Theme.primary

    Accessible.role: Accessible.Grouping
    Accessible.name: L10n.dashboardQuickFunctionsWidgetTitle

    Column {
        visible: card.model && card.model.empty
        anchors.centerIn: parent
        spacing: 4
        scale: Math.min(1, (card.width - 16) / Math.max(1, emptyLabel.implicitWidth))
        AppIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "widgets"; color: card.accentColor }
        Label {
            id: emptyLabel
            text: L10n.dashboardQuickFunctionsEmpty
            textFormat: Text.PlainText
            color: Theme.onSurfaceVariant
            font.pixelSize: 12
        }
    }

    GridLayout {
        visible: card.model && !card.model.empty
        anchors.fill: parent
        anchors.margins: 8
        columns: 2
        rowSpacing: 4
        columnSpacing: 4

        Repeater {
            model: 4
            delegate: Item {
                id: cell
                required property int index
                readonly property var cellData: card.model && index < card.model.cells.length ? card.model.cells[index] : null
                readonly property color tone: cellData && cellData.active ? card.accentColor : Theme.onSurfaceVariant
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                Layout.preferredHeight: 1
                clip: true

                AbstractButton {
                    anchors.fill: parent
                    visible: cell.cellData !== null
                    objectName: cell.cellData ? cell.cellData.key : ""
                    enabled: card.model && card.model.interactive
                    opacity: cell.cellData && cell.cellData.active ? 1.0 : 0.45
                    Accessible.role: Accessible.Button
                    Accessible.name: cell.cellData ? cell.cellData.label : ""
                    onClicked: {
                        if (card.widgetHost && card.widgetContext && card.widgetContext.editing)
                            card.widgetHost.exitEditing()
                        card.model.tap(cell.index)
                    }
                    background: Rectangle {
                        radius: 10
                        color: parent.pressed ? Qt.rgba(cell.tone.r, cell.tone.g, cell.tone.b, 0.12) : "transparent"
                    }
                    contentItem: Column {
                        spacing: 4
                        topPadding: Math.max(0, (height - implicitHeight) / 2)
                        Rectangle {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: Math.min(36, cell.width * 0.5)
                            height: width
                            radius: width / 4
                            color: Qt.rgba(cell.tone.r, cell.tone.g, cell.tone.b, 0.14)
                            AppIcon {
                                anchors.centerIn: parent
                                name: cell.cellData ? cell.cellData.icon : ""
                                size: parent.width * 0.6
                                color: cell.tone
                            }
                        }
                        Label {
                            width: cell.width
                            horizontalAlignment: Text.AlignHCenter
                            text: cell.cellData ? cell.cellData.label : ""
                            textFormat: Text.PlainText
                            // Two lines, then a smaller size, before an ellipsis:
                            // "Base currency", "Add transaction" fit a narrow cell.
                            wrapMode: Text.WordWrap
                            maximumLineCount: 2
                            fontSizeMode: Text.HorizontalFit
                            minimumPixelSize: 8
                            elide: Text.ElideRight
                            font.pixelSize: 11
                            color: cell.cellData && cell.cellData.active ? Theme.onSurface : Theme.onSurfaceVariant
                        }
                    }
                }
            }
        }
    }

    Connections {
        target: card.model
        ignoreUnknownSignals: true
        function onRouteRequested(location, replace) {
            if (typeof appRouter === "undefined" || !appRouter) return
            if (replace) appRouter.replace(location)
            else appRouter.push(location)
        }
        function onMessageRequested(text) { AppToast.show(text) }
        function onBaseCurrencyPickerRequested(picker) {
            const window = card.Window.window
            const dialog = CurrencyPicker.showBaseCurrencyPicker(window ? window.contentItem : card, picker)
            if (dialog) dialog.closed.connect(function() { dialog.destroy() })
        }
    }
}
