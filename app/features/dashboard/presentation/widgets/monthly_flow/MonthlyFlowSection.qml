// One chart section: the ring with the flow amount on its left and the
// target on its right (beside it with both charts, under its sides with
// one). `section` is a row of the model's sections, `geometry` the model's
// sectionGeometry for this item's size.
import QtQuick
import QtQuick.Controls
import Cindral.Theme
import Cindral.Widgets

Item {
    id: root

    property QtObject model: null
    property var section: ({})
    property var geometry: ({})
    property color accentColor: "gray"
    property color mutedColor: "gray"
    property color trackColor: "lightgray"
    property bool showTitle: true
    property string note: ""

    readonly property bool shown: !!geometry.visible
    objectName: section.key || ""

    Item {
        id: block
        visible: root.shown
        x: root.shown ? root.geometry.blockX : 0
        y: root.shown ? root.geometry.blockY : 0
        width: root.shown ? root.geometry.blockWidth : 0
        height: root.shown ? root.geometry.blockHeight : 0

        MonthlyFlowRing {
            id: ring
            x: root.geometry.ringX || 0
            width: root.geometry.diameter || 0
            height: width
            geometry: root.model ? root.model.ringGeometry(width, height, root.section.startAngle || 0,
                                                          root.section.endAngle || 360) : ({})
            hasRatio: !!root.section.hasRatio
            ratio: root.section.ratio || 0
            label: root.section.percentLabel || "--"
            ringColor: root.section.ringColor || root.mutedColor
            trackColor: root.trackColor
            roundEnds: !!root.section.roundEnds
        }

        // The flow: right-aligned, at the column's bottom right.
        Column {
            id: flowColumn
            x: root.geometry.flowColumnX || 0
            width: root.geometry.columnWidth || 0
            anchors.bottom: parent.bottom
            spacing: 1
            Label {
                width: parent.width
                visible: root.showTitle
                horizontalAlignment: Text.AlignRight
                text: root.section.flowLabel || ""
                textFormat: Text.PlainText
                font.pixelSize: root.geometry.labelTextSize || 8
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 5
                color: Theme.onSurfaceVariant
            }
            Label {
                id: flowAmount
                width: parent.width
                horizontalAlignment: Text.AlignRight
                text: root.section.flowAmount || ""
                textFormat: Text.PlainText
                font.pixelSize: root.geometry.mainTextSize || 10
                font.weight: Font.DemiBold
                lineHeight: 1.0
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 5
                color: root.accentColor
                HoverHandler { id: flowHover; enabled: root.note.length > 0 }
                ToolTip.visible: root.note.length > 0 && (flowHover.hovered || flowPress.pressed)
                ToolTip.text: root.note
                TapHandler { id: flowPress; enabled: root.note.length > 0; longPressThreshold: 0.5 }
            }
        }

        // The target: left-aligned, at the column's bottom left.
        Column {
            x: root.geometry.targetColumnX || 0
            width: root.geometry.columnWidth || 0
            anchors.bottom: parent.bottom
            spacing: 1
            Label {
                width: parent.width
                visible: root.showTitle
                text: root.section.targetLabel || ""
                textFormat: Text.PlainText
                font.pixelSize: root.geometry.labelTextSize || 8
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 5
                color: root.mutedColor
            }
            Label {
                id: targetAmount
                // The mark keeps its own room: over the figure it reads as a digit.
                width: parent.width - (targetMark.visible ? targetMark.width + 3 : 0)
                text: root.section.targetAmount || "--"
                textFormat: Text.PlainText
                font.pixelSize: root.geometry.mainTextSize || 10
                lineHeight: 1.0
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 5
                color: root.mutedColor

                // The net worth rests on an incomplete valuation.
                IncompleteMark {
                    id: targetMark
                    objectName: (root.section.key || "") + "_incomplete"
                    note: root.section.targetNote || ""
                    x: Math.min(targetAmount.contentWidth, targetAmount.width) + 3
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }
}
