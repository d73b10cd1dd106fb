// A region of a widget where a press never starts a drag of the widget:
// chips, retry buttons, scrollable charts. Wrap them in it.
import QtQuick

Item {
    readonly property bool dashboardGestureExclusion: true
    implicitWidth: childrenRect.width
    implicitHeight: childrenRect.height
}
