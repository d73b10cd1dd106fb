// Marks chips, retry buttons and the scrolled chart as a region where a
// press never starts a drag of the dashboard tile.
import QtQuick

Item {
    readonly property bool dashboardGestureExclusion: true
    implicitWidth: childrenRect.width
    implicitHeight: childrenRect.height
}
