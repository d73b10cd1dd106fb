// Rows of a settings-style list on a surface card with corner radius 12,
// inside an outer margin (16 left and right by default).
import QtQuick
import QtQuick.Layouts
import Cindral.Theme

Item {
    id: root

    property int horizontalMargin: 16
    property int verticalMargin: 0
    default property alias rows: column.data

    implicitWidth: column.implicitWidth + 2 * horizontalMargin
    implicitHeight: column.implicitHeight + 2 * verticalMargin

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: root.horizontalMargin
        anchors.rightMargin: root.horizontalMargin
        anchors.topMargin: root.verticalMargin
        anchors.bottomMargin: root.verticalMargin
        radius: 12
        color: Theme.surface
        clip: true
        ColumnLayout {
            id: column
            width: parent.width
            spacing: 0
        }
    }
}
