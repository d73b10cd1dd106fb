// A dense line of a report list: title and optional subtitle, a value at
// its end (coloured by `tone` when set) with an optional second value, and
// a chevron when it opens something.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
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
    implicitHeight: Math.max(36, row.implicitHeight + topPadding + bottomPadding)
    Accessible.name: title + " " + value
    background: Rectangle { color: root.chevron && root.hovered ? Theme.surfaceContainerHighest : "transparent"; radius: 6 }

    contentItem: RowLayout {
        id: row
        spacing: 8
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1
            Label {
                Layout.fillWidth: true
                text: root.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 14
                color: Theme.onSurface
            }
            Label {
                Layout.fillWidth: true
                visible: root.subtitle.length > 0
                text: root.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
            }
        }
        ColumnLayout {
            spacing: 1
            Label {
                Layout.alignment: Qt.AlignRight
                text: root.value
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: root.strongValue ? 600 : 400
                color: root.tone > 0 ? Theme.marketUpText : root.tone < 0 ? Theme.marketDownText : Theme.onSurface
            }
            Label {
                Layout.alignment: Qt.AlignRight
                visible: root.secondValue.length > 0
                text: root.secondValue
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
            }
        }
        AppIcon {
            visible: root.chevron
            name: "chevron_right"
            size: 18
            color: Theme.onSurfaceVariant
        }
    }
}
