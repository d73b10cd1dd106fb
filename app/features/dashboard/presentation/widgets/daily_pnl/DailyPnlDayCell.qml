// One day of the daily P&L calendar: the day label at the top, the compact
// amount and the return at the bottom-left in the market colour of the
// amount's sign. Hover shows the tooltip; a click opens the day only when
// the cell is tappable (never while editing or in a preview). A dot at the
// top right marks a day that is not a complete valuation.
import QtQuick
import QtQuick.Controls
import Cindral.Theme

Item {
    id: root

    property var cell: ({})
    property bool compact: false
    property bool large: false
    property bool showAmount: true
    property bool showPercent: false
    signal tapped(int dateKey)

    readonly property bool blank: !cell || cell.blank === true
    readonly property bool tappable: !blank && cell.tappable === true
    readonly property color ink: !blank && cell.tone === "up" ? Theme.marketUp
                               : !blank && cell.tone === "down" ? Theme.marketDown : Theme.marketNeutral
    // The same tone as text, readable on the card.
    readonly property color inkText: !blank && cell.tone === "up" ? Theme.marketUpText
                                   : !blank && cell.tone === "down" ? Theme.marketDownText : Theme.marketNeutralText
    readonly property real h: Math.max(0, height - 8)
    readonly property bool both: showAmount && showPercent
    readonly property real dayFont: Math.min(large ? 11 : 10, Math.max(7, h * 0.22))
    readonly property real amountFont: Math.min(large ? 12 : 11, Math.max(7, h * 0.28))
    readonly property real percentFont: both ? Math.min(amountFont, Math.max(6.5, amountFont * 0.78)) : amountFont

    objectName: blank ? "" : cell.key
    Accessible.role: tappable ? Accessible.Button : Accessible.StaticText
    Accessible.name: blank ? "" : cell.accessibleLabel
    Accessible.ignored: blank
    Accessible.onPressAction: if (tappable) root.tapped(cell.dateKey)

    Rectangle {
        anchors.fill: parent
        anchors.margins: 1
        radius: 6
        visible: !root.blank
        color: !root.blank && root.cell.tone !== "neutral" ? Qt.rgba(root.ink.r, root.ink.g, root.ink.b, 0.16)
                                                             : "transparent"
    }

    Item {
        anchors.fill: parent
        anchors.margins: 4
        visible: !root.blank

        Label {
            anchors.top: parent.top
            width: parent.width
            text: root.blank ? "" : root.cell.dayLabel
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            lineHeight: 1.0
            font.pixelSize: Math.round(root.dayFont)
            font.bold: !root.blank && root.cell.today
            color: !root.blank && root.cell.today ? Theme.primary
                   : Qt.rgba(Theme.onSurfaceVariant.r, Theme.onSurfaceVariant.g, Theme.onSurfaceVariant.b, 0.82)
            Accessible.ignored: true
        }

        // A day that is not a complete valuation: the tooltip and the
        // accessible name say so in words.
        Rectangle {
            objectName: root.blank ? "" : "incomplete_" + root.cell.key
            anchors.top: parent.top
            anchors.right: parent.right
            width: 5
            height: 5
            radius: 2.5
            visible: !root.blank && root.cell.incomplete === true
            color: Theme.onSurfaceVariant
        }

        Column {
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            width: parent.width
            spacing: root.both ? 1 : 0
            Label {
                visible: text.length > 0
                width: Math.min(implicitWidth, parent.width)
                text: root.blank ? "" : root.cell.amountLine
                textFormat: Text.PlainText
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 5
                lineHeight: 1.0
                font.pixelSize: Math.round(root.amountFont)
                font.weight: Font.DemiBold
                color: root.inkText
                Accessible.ignored: true
            }
            Label {
                visible: text.length > 0
                width: Math.min(implicitWidth, parent.width)
                text: root.blank ? "" : root.cell.percentLine
                textFormat: Text.PlainText
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 5
                lineHeight: 1.0
                font.pixelSize: Math.round(root.percentFont)
                font.weight: root.both ? Font.Medium : Font.DemiBold
                color: root.inkText
                Accessible.ignored: true
            }
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        enabled: !root.blank
        hoverEnabled: true
        acceptedButtons: root.tappable ? Qt.LeftButton : Qt.NoButton
        cursorShape: root.tappable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: root.tapped(root.cell.dateKey)
    }
    // Not for a cell that left the window within the tip's delay (its
    // widget was built again): the tip would have nowhere to open.
    ToolTip.visible: mouse.containsMouse && root.Window.window !== null && !root.blank && root.cell.tooltip.length > 0
    ToolTip.text: root.blank ? "" : root.cell.tooltip
    ToolTip.delay: 300
}
