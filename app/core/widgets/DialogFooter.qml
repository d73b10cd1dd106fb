// The buttons at a dialog's foot, in the program's button style: Cancel and
// a filled confirm (Save unless told otherwise), an optional flat extra at
// the left (delete, clear, add). Clicking one only signals: the dialog closes
// when its model says so, so a refused save keeps it open with its message.
// While busy every button is off and the confirm shows a small progress
// circle in place of its text. Where one row does not fit (a narrow window,
// a long translation) the buttons stack across the width, confirm on top.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Theme

Item {
    id: footer

    property bool busy: false
    property bool canSave: true
    property bool showSave: true
    property bool showCancel: true
    property bool showDelete: false
    property bool deleteEnabled: true
    // The confirm in the error colour: it deletes or overwrites.
    property bool destructive: false
    // A confirm that only closes or goes on stays flat beside Cancel.
    property bool saveFlat: false
    property string saveText: L10n.commonSave
    property string cancelText: L10n.commonCancel
    property string deleteText: L10n.commonDelete
    property string saveObjectName: ""
    property string cancelObjectName: ""
    property string deleteObjectName: ""
    signal cancelClicked()
    signal saveClicked()
    signal deleteClicked()

    readonly property int spacing: 8
    // The room one row needs, from the buttons' own widths (not the
    // layout's, which follows the arrangement chosen from it).
    readonly property real rowWidth: (extraButton.visible ? extraButton.implicitWidth + spacing : 0)
                                     + (cancelButton.visible ? cancelButton.implicitWidth + spacing : 0)
                                     + (saveButton.visible ? saveButton.implicitWidth : 0)
    readonly property bool stacked: width > 0 && rowWidth > width - grid.anchors.leftMargin - grid.anchors.rightMargin

    implicitWidth: rowWidth + grid.anchors.leftMargin + grid.anchors.rightMargin
    implicitHeight: grid.implicitHeight + grid.anchors.topMargin + grid.anchors.bottomMargin

    GridLayout {
        id: grid
        anchors.fill: parent
        anchors.topMargin: 8
        anchors.bottomMargin: 16
        anchors.leftMargin: 16
        anchors.rightMargin: 24
        rowSpacing: footer.spacing
        columnSpacing: footer.spacing

        AppButton {
            id: extraButton
            objectName: footer.deleteObjectName
            Layout.row: footer.stacked ? 2 : 0
            Layout.column: 0
            Layout.fillWidth: footer.stacked
            visible: footer.showDelete
            flat: true
            enabled: !footer.busy && footer.deleteEnabled
            text: footer.deleteText
            onClicked: footer.deleteClicked()
        }
        Item {
            Layout.row: 0
            Layout.column: 1
            Layout.fillWidth: true
            visible: !footer.stacked
        }
        AppButton {
            id: cancelButton
            objectName: footer.cancelObjectName
            Layout.row: footer.stacked ? 1 : 0
            Layout.column: footer.stacked ? 0 : 2
            Layout.fillWidth: footer.stacked
            visible: footer.showCancel
            flat: true
            enabled: !footer.busy
            text: footer.cancelText
            onClicked: footer.cancelClicked()
        }
        AppButton {
            id: saveButton
            objectName: footer.saveObjectName
            Layout.row: 0
            Layout.column: footer.stacked ? 0 : 3
            Layout.fillWidth: footer.stacked
            visible: footer.showSave
            highlighted: !footer.saveFlat
            flat: footer.saveFlat
            Material.accent: footer.destructive ? Theme.errorFill : Theme.primary
            enabled: !footer.busy && footer.canSave
            // Keeps its width while the circle stands in for the text.
            implicitWidth: Math.max(64, textWidth.advanceWidth + leftPadding + rightPadding)
            text: footer.busy ? "" : footer.saveText
            Accessible.name: footer.saveText
            onClicked: footer.saveClicked()
            TextMetrics {
                id: textWidth
                font.pixelSize: 15
                font.weight: Font.Medium
                text: footer.saveText
            }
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
