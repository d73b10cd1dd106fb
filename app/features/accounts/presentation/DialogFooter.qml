// Cancel and save at a dialog's foot; while busy both are off and save
// shows a small progress circle in place of its text.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Widgets

Item {
    id: footer

    property bool busy: false
    property string saveObjectName: ""
    property bool showDelete: false
    signal cancelClicked()
    signal saveClicked()
    signal deleteClicked()

    implicitHeight: row.implicitHeight + 32

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 16
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        spacing: 8
        AppButton {
            visible: footer.showDelete
            flat: true
            enabled: !footer.busy
            text: L10n.commonDelete
            onClicked: footer.deleteClicked()
        }
        Item { Layout.fillWidth: true }
        AppButton {
            flat: true
            enabled: !footer.busy
            text: L10n.commonCancel
            onClicked: footer.cancelClicked()
        }
        AppButton {
            id: save
            objectName: footer.saveObjectName
            highlighted: true
            enabled: !footer.busy
            text: footer.busy ? "" : L10n.commonSave
            Accessible.name: L10n.commonSave
            onClicked: footer.saveClicked()
            BusyIndicator {
                anchors.centerIn: parent
                width: 18
                height: 18
                padding: 0
                visible: footer.busy
                running: visible
            }
        }
    }
}
