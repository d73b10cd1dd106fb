// The data-sync dashboard widget: four rings (market, mail, events, open)
// as a 2 x 2 grid with the status inside on the small size, one row with
// the status under each ring on medium. A tap asks the view model, which
// tells the host what to run or open.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Cindral.Theme
import Cindral.Widgets

AccentCard {
    id: widget

    // DataSyncWidgetViewModel.
    property var model
    property color accent: Theme.primary
    readonly property bool compact: model ? model.compact : true
    // Before a ring acts on a tap (the dashboard leaves edit mode).
    signal tapping()

    accentColor: accent

    function pushColors() {
        if (model) model.setThemeColors(Theme.dark, widget.accent, Theme.tertiary, Theme.error, Theme.outline,
                                        Theme.surfaceContainerHighest)
    }
    onAccentChanged: pushColors()
    onModelChanged: pushColors()
    Component.onCompleted: pushColors()
    Connections {
        target: Theme
        function onChanged() { widget.pushColors() }
    }

    GridLayout {
        id: grid
        anchors.fill: parent
        anchors.margins: widget.compact ? 8 : 12
        columns: widget.compact ? 2 : 4
        rowSpacing: 6
        columnSpacing: widget.compact ? 6 : 8

        Repeater {
            model: widget.model
            delegate: Item {
                id: cell
                required property int index
                required property string ringId
                required property string text
                required property string icon
                required property var slices
                required property string badge
                required property bool busy
                required property color ringColor
                required property bool tappable
                required property bool showText
                required property real iconScale
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                Layout.preferredHeight: 1
                readonly property real side: widget.compact ? Math.min(width, height)
                                                            : Math.max(0, Math.min(width, height - 24))

                SyncRing {
                    id: ring
                    objectName: "data_sync_ring_" + cell.ringId
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: widget.compact ? (cell.height - height) / 2 : Math.max(0, (cell.height - height - 24) / 2)
                    geometry: widget.model ? widget.model.ringGeometry(0, cell.side, cell.iconScale) : undefined
                    slices: cell.slices
                    icon: cell.icon
                    ringColor: cell.ringColor
                    label: cell.text
                    showLabel: cell.showText
                    badge: cell.badge
                    running: cell.busy
                    tappable: cell.tappable
                    onTapped: {
                        widget.tapping()
                        widget.model.tap(cell.index)
                    }
                }
                Label {
                    visible: !widget.compact
                    anchors.top: ring.bottom
                    anchors.topMargin: 4
                    width: parent.width
                    height: 20
                    text: cell.text
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    // "Pending", "Not connected" shrink to the cell rather than lose their end.
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 9
                    font.pixelSize: 14
                    font.weight: 600
                    color: Theme.onSurface
                }
            }
        }
    }
}
