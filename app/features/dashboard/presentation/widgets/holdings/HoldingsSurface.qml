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
    // Set while the body leaves something out: a mark by the title.
    property string incompleteNote
    // One line under the body (what the figures are shares of).
    property string footnote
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
                id: titleLabel
                Layout.fillWidth: true
                visible: surface.showTitle
                text: surface.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                rightPadding: surface.incompleteNote.length > 0 ? 9 : 0
                font.bold: true
                font.pixelSize: 12
                color: Theme.onSurface
                // Right after the title's text.
                IncompleteMark {
                    objectName: "holdings_surface_incomplete"
                    x: Math.min(titleLabel.contentWidth + 3, titleLabel.width - width)
                    anchors.verticalCenter: parent.verticalCenter
                    note: surface.incompleteNote
                }
            }
            IncompleteMark {
                objectName: "holdings_surface_incomplete"
                Layout.alignment: Qt.AlignVCenter
                visible: !surface.showTitle && note.length > 0
                note: surface.incompleteNote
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
        Label {
            objectName: "holdings_surface_footnote"
            Layout.fillWidth: true
            visible: surface.footnote.length > 0
            text: surface.footnote
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 9
            color: Theme.onSurfaceVariant
            Accessible.ignored: true
            HoverHandler { id: footnoteHover }
            ToolTip.visible: footnoteHover.hovered && truncated
            ToolTip.text: text
        }
    }
}
