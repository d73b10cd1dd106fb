// Settings rows on one framed surface, with a thin divider between rows.
import QtQuick
import QtQuick.Layouts
import Cindral.Theme

Rectangle {
    id: list
    property list<Item> rows

    radius: 16
    color: Theme.surfaceContainer
    border.width: 1
    border.color: Theme.outlineVariant
    clip: true
    implicitHeight: rowsColumn.implicitHeight

    Column {
        id: rowsColumn
        width: list.width
        children: list.rows
    }
}
