// One row of the sync pages' grouped lists: a leading icon, the title and
// an optional subtitle, and a chevron (or a small spinner while busy).
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.Theme
import Cindral.Widgets

ItemDelegate {
    id: row

    property string iconName
    property color iconColor: Theme.onSurfaceVariant
    property string title
    property color titleColor: Theme.onSurface
    property string subtitle
    property bool busy: false
    property bool showChevron: true
    property color subtitleColor: Theme.onSurfaceVariant

    Layout.fillWidth: true
    padding: 14
    leftPadding: 16
    rightPadding: 12
    Accessible.name: title
    background: Rectangle { color: row.pressed ? Theme.surfaceContainerHighest : "transparent" }

    contentItem: RowLayout {
        spacing: 16
        opacity: row.enabled ? 1 : 0.45
        AppIcon { name: row.iconName; size: 22; color: row.iconColor }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 15
                color: row.titleColor
            }
            Label {
                Layout.fillWidth: true
                visible: row.subtitle.length > 0
                text: row.subtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 12
                color: row.subtitleColor
            }
        }
        BusyIndicator {
            visible: row.busy
            running: row.busy
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
        }
        AppIcon {
            visible: !row.busy && row.showChevron
            name: "chevron_right"
            size: 20
            color: Theme.onSurfaceVariant
        }
    }
}
