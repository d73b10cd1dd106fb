// A complete minimal application in place of the real one when the database
// cannot be opened safely: one centred text, no action; the user can only
// close the window.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

Page {
    id: page

    property string message

    title: ""
    locale: Qt.locale("en_US")
    Material.theme: Material.System

    Label {
        objectName: "failureMessage"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, page.width - 48)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: page.message
    }
}
