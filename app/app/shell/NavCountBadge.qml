// A small pill with a count ("99+" from 100 on) in the error colour.
import QtQuick
import QtQuick.Controls
import Cindral.Theme

Rectangle {
    property int count: 0

    visible: count > 0
    height: 16
    width: Math.max(16, badgeLabel.implicitWidth + 8)
    radius: 8
    color: Theme.errorFill
    Label {
        id: badgeLabel
        anchors.centerIn: parent
        text: parent.count < 100 ? String(parent.count) : "99+"
        font.pixelSize: 10
        font.weight: 700
        color: Theme.onError
    }
}
