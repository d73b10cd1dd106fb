// The frame of a holdings widget: an accent-washed card with a header (the
// title and chips in one row, the legend below it; without the title the
// chips and the legend share one row) and the body below.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Cindral.Theme
import Cindral.Widgets

AccentCard {
    id: surface

    property string title
    property bool showTitle: true
    property color accent: Theme.primary
    property var legend: []          // [{color, label}]
    property bool hasControls: false
    property Component controls: null // gets `wide` through the loader
    default property alias body: bodySlot.data

    readonly property bool wide: width >= 360

    objectName: "holdingsSurface"
    accentColor: accent
    clip: false

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 2

        RowLayout {
            Layout.fillWidth: true
            spacing: 4
            Label {
                Layout.fillWidth: true
                visible: surface.showTitle
                text: surface.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.bold: true
                font.pixelSize: 12
                color: Theme.onSurface
            }
            Loader {
                active: surface.hasControls && surface.controls !== null
                sourceComponent: surface.controls
                property bool wide: surface.wide
            }
            // The width the chips leave: the legend shrinks into it rather
            // than running past the frame.
            HoldingsGroupingLegend {
                objectName: "holdings_surface_legend"
                visible: !surface.showTitle && surface.legend.length > 0
                items: surface.legend
                alignEnd: true
                Layout.fillWidth: true
            }
        }
        HoldingsGroupingLegend {
            objectName: "holdings_surface_legend"
            Layout.alignment: Qt.AlignHCenter
            visible: surface.showTitle && surface.legend.length > 0
            items: surface.legend
            Layout.maximumWidth: surface.width - 16
        }
        Item {
            id: bodySlot
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
}
