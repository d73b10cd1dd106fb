// The setting tiles of a holdings widget editor in one rounded card.
import QtQuick
import QtQuick.Layouts
import Cindral.Theme

Rectangle {
    default property alias tiles: column.data
    radius: 16
    color: Theme.surfaceContainer
    border.width: 1
    border.color: Theme.outlineVariant
    clip: true
    implicitHeight: column.implicitHeight
    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0
    }
}
