// A dense line of a report list: title and optional subtitle, a value at
// its end (coloured by `tone` when set) with an optional second value, and
// a chevron when it opens something.
import QtQuick
import QtQuick.Controls
import Cindral.Theme
import Cindral.Widgets

ItemDelegate {
    id: root

    property string title
    property string subtitle
    property string value
    property string secondValue
    property int tone: 0          // 1 up, -1 down, 0 plain
    property bool strongValue: false
    property bool chevron: false

    hoverEnabled: chevron
    enabled: true
    padding: 0
    topPadding: 6
    bottomPadding: 6
    implicitHeight: Math.max(36, line.implicitHeight + topPadding + bottomPadding)
    Accessible.name: title + " " + value
    Accessible.description: subtitle
    background: Rectangle { color: root.chevron && root.hovered ? Theme.surfaceContainerHighest : "transparent"; radius: 6 }

    // Plain items with explicit widths and heights summed from the labels,
    // not layouts or positioners: the subtitle (a note such as "some
    // disposals have no exchange rate…") wraps at the width it is given, and
    // the line knows its height as soon as it is made, so a list places the
    // next line below the whole note.
    contentItem: Item {
        id: line
        implicitWidth: titleLabel.implicitWidth + 8 + values.width + (chevronIcon.visible ? 8 + chevronIcon.width : 0)
        implicitHeight: Math.max(texts.height, values.height)

        Item {
            id: texts
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, values.x - 8)
            height: titleLabel.implicitHeight + (root.subtitle.length > 0 ? 1 + subtitleLabel.implicitHeight : 0)
            Label {
                id: titleLabel
                width: parent.width
                text: root.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 14
                color: Theme.onSurface
            }
            Label {
                id: subtitleLabel
                objectName: "reportLineSubtitle"
                y: titleLabel.implicitHeight + 1
                width: parent.width
                visible: root.subtitle.length > 0
                text: root.subtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
            }
        }
        Item {
            id: values
            anchors.right: chevronIcon.visible ? chevronIcon.left : parent.right
            anchors.rightMargin: chevronIcon.visible ? 8 : 0
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(valueLabel.implicitWidth, root.secondValue.length > 0 ? secondLabel.implicitWidth : 0)
            height: valueLabel.implicitHeight + (root.secondValue.length > 0 ? 1 + secondLabel.implicitHeight : 0)
            Label {
                id: valueLabel
                anchors.right: parent.right
                text: root.value
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: root.strongValue ? 600 : 400
                color: root.tone > 0 ? Theme.marketUpText : root.tone < 0 ? Theme.marketDownText : Theme.onSurface
            }
            Label {
                id: secondLabel
                anchors.right: parent.right
                y: valueLabel.implicitHeight + 1
                visible: root.secondValue.length > 0
                text: root.secondValue
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
            }
        }
        AppIcon {
            id: chevronIcon
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: root.chevron
            name: "chevron_right"
            size: 18
            color: Theme.onSurfaceVariant
        }
    }
}
